#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "airplay/ptp/time_data.h"
#include "airplay/receiver/clock/airtunes_clock.h"
#include "airplay/support/log/log.h"

namespace airplay {

extern LogCategory gPTPClockLog;

// The PTP instance of one sender device, shared by the clocks of all its sessions. The stack starts with the
// first peer and stops when the last clock lets go. Any thread may call.
class PTPGroup {
 public:
  static std::shared_ptr<PTPGroup> ForDevice(uint64_t clientDeviceID);

  explicit PTPGroup(uint64_t clientDeviceID) : clientDeviceID_(clientDeviceID) {}
  ~PTPGroup();

  // Peers are counted by address, so two sessions that name one make one peer in the stack.
  OSStatus AddPeer(const AirTunesPTPClockSettings& settings, const std::string& interfaceName,
                   const sockaddr_ip& address);
  OSStatus RemovePeer(const sockaddr_ip& address);

  // Without a master before the stack runs. It does not wait for the calls above.
  ptp::PtpTimeData Snapshot() const;

 private:
  void DropPeer(const std::string& host) const;

  const uint64_t clientDeviceID_;
  std::mutex mutex_;  // guards peers_ and the start
  std::map<std::string, int64_t> peers_;
  std::atomic<bool> ptpRunning_ = false;
};

}  // namespace airplay

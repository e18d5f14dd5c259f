#pragma once

#include <mutex>

#include "airplay/receiver/clock/airtunes_clock.h"
#include "airplay/receiver/clock/ntp_discipline.h"
#include "airplay/support/base/serial_queue.h"

namespace airplay {

// The clock of a session that keeps time by asking the sender for it. Its thread, "AirPlayClock", works
// the measured offsets in. It has no peers and only one timeline.
class AirTunesNTPClock final : public AirTunesClock {
 public:
  AirTunesNTPClock();
  ~AirTunesNTPClock() override;

  AirTunesClockClass Class() const override { return kAirTunesClockNTP; }
  bool Adjust(int64_t offsetNanos, bool reset) override;
  AirTunesTime GetNetworkTime() const override { return UpTicksToNetworkTime(UpTicks()); }
  AirTunesTime UpTicksToNetworkTime(uint64_t ticks) const override;
  OSStatus NetTimeToUpTicks(const AirTunesTime& time, uint64_t& ticks) const override;

 private:
  OSStatus AddPeer(const std::string&, const sockaddr_ip&) override { return kNoErr; }
  OSStatus RemovePeer(const std::string&, const sockaddr_ip&) override { return kNoErr; }
  void Update();

  mutable std::mutex lock_;
  NtpDiscipline discipline_{UpTicks()};
  const SerialQueueRef queue_ = SerialQueue::Create("AirPlayClock");
  QueueSource timer_;
};

}  // namespace airplay

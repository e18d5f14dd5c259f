#pragma once

#include <sys/socket.h>

#include <optional>
#include <string>

#include "airplay/ptp/timestamp.h"
#include "utility/unique_fd.h"

namespace airplay::ptp {

// The kernel's timestamps on the event socket: from the hardware where the interface has a PTP clock, else
// from software. All come out on the local time base.
//
// ExtractTimestamp may run on any thread; the owner serialises the others with its sends.
class Timestamping {
 public:
  Timestamping(int socket, const std::string& interfaceName);

  // Right after a send. If no timestamp comes within 50 ms, none is ever waited for again.
  std::optional<LocalTime> AwaitTransmitTime();
  // Drops the timestamps that came too late, which would keep the socket signalling an error.
  void DiscardTransmitTimes() const;

  // A received message's stamp is its first usable control record; a sent one's is its last.
  enum class Pick { kFirst, kLast };
  std::optional<LocalTime> ExtractTimestamp(msghdr& message, Pick pick = Pick::kFirst) const;

 private:
  bool ConfigureHardware(const std::string& interfaceName, int clockIndex);
  bool ConfigureSocket(const char* kind, int flags, const std::string& interfaceName) const;
  void RevertToReceiveTimestamps();
  std::optional<LocalTime> ReadErrorQueue() const;
  std::optional<Nanoseconds> RealTimeOf(const cmsghdr& record) const;
  std::optional<Nanoseconds> HardwareToRealTime(Nanoseconds deviceTime) const;

  const int socket_;
  orvik::UniqueFd phcFd_;
  bool txTimestampsSupported_ = true;  // the first send decides
};

}  // namespace airplay::ptp

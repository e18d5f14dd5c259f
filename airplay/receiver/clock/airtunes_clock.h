#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "airplay/receiver/clock/airtunes_time.h"
#include "airplay/receiver/clock/network_address.h"
#include "airplay/support/base/status.h"

namespace airplay {

enum AirTunesClockClass { kAirTunesClockInvalid, kAirTunesClockNTP, kAirTunesClockPTP };

// The time belongs to a timeline that the clock is not on, or not yet.
inline constexpr OSStatus kAirTunesClockError_TimelineIDMismatch = -71976;

struct AirTunesPTPClockSettings {
  uint8_t priority1 = 0;
  uint8_t priority2 = 0;
  uint64_t clientDeviceID = 0;  // The sessions of one sender share one PTP instance.
};

struct AirTunesClockSettings {
  AirTunesPTPClockSettings ptp;
};

// A session's view of the sender's timeline, related to local up-ticks.
//
// Any thread may read or adjust a clock. The output's thread reads it, so a read must neither allocate nor
// wait for long. Calls of SetPeerList must not overlap.
class AirTunesClock {
 public:
  virtual ~AirTunesClock() = default;

  virtual AirTunesClockClass Class() const = 0;

  // Takes a measured offset. True when the clock stepped, as it must on `reset`.
  virtual bool Adjust(int64_t offsetNanos, bool reset) = 0;

  virtual AirTunesTime GetNetworkTime() const = 0;
  virtual AirTunesTime UpTicksToNetworkTime(uint64_t ticks) const = 0;
  virtual OSStatus NetTimeToUpTicks(const AirTunesTime& time, uint64_t& ticks) const = 0;

  // Removes the peers that have left and adds the new ones; a failure is logged and skipped.
  // The owner applies an empty list before it destroys the clock.
  void SetPeerList(std::vector<AirPlayNetworkAddress> peers);

 protected:
  // The interface name is empty when unknown.
  virtual OSStatus AddPeer(const std::string& interfaceName, const sockaddr_ip& address) = 0;
  virtual OSStatus RemovePeer(const std::string& interfaceName, const sockaddr_ip& address) = 0;

 private:
  std::vector<AirPlayNetworkAddress> peers_;
};

// A session may have no clock, so these accept null: then there is no valid time, and kNotPreparedErr.
AirTunesClockClass AirTunesClock_Class(const AirTunesClock* clock);
const char* AirTunesClock_Description(const AirTunesClock* clock);
AirTunesTime AirTunesClock_GetSynchronizedTime(const AirTunesClock* clock);
AirTunesTime AirTunesClock_GetSynchronizedTimeNearUpTicks(const AirTunesClock* clock, uint64_t ticks);
OSStatus AirTunesClock_ConvertNetworkTimeToUpTicks(const AirTunesClock* clock, const AirTunesTime& time,
                                                   uint64_t& ticks);

// The same for times in 32.32 form, and for their middle 32 bits.
uint64_t AirTunesClock_GetSynchronizedNTPTime(const AirTunesClock* clock);
uint64_t AirTunesClock_GetUpTicksNearSynchronizedNTPTime(const AirTunesClock* clock, uint64_t ntpTime);
uint64_t AirTunesClock_GetUpTicksNearSynchronizedNTPTimeMid32(const AirTunesClock* clock, uint32_t middle);

}  // namespace airplay

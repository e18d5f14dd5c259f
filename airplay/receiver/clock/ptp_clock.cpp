/*
 * Converts between up-ticks and network time with the phase and master identity reported by the
 * shared PTP group. Each conversion takes one snapshot, so its timeline and phase belong together.
 */
#include "airplay/receiver/clock/ptp_clock.h"

#include <algorithm>

#include "airplay/support/base/ticks.h"

namespace airplay {
namespace {

// Up-ticks are nanoseconds of the stack's own time base, so the phase is all that lies between the two.
// It is limited because a master may claim any time.
uint64_t PhaseOf(const ptp::PtpTimeData& data) {
  // The limit keeps the double within int64_t. A negative phase wraps when returned as unsigned,
  // and the modular addition and subtraction in the callers still come out right.
  return static_cast<int64_t>(std::clamp(data.masterToLocalPhase, -0x1p62, 0x1p62));
}

AirTunesTime NetworkTimeAt(uint64_t ticks, const ptp::PtpTimeData& data) {
  // With ticks at 5,500,000,000 and a phase of 2,000,000,000 this leaves 3,500,000,000: secs is 3
  // and frac about 2^63, half a second.
  const uint64_t nanoseconds = ticks - PhaseOf(data);
  return {.timelineID = data.masterClockId,
          .secs = static_cast<int32_t>(nanoseconds / kUpTicksPerSecond),
          .frac = nanoseconds % kUpTicksPerSecond * (UINT64_MAX / kUpTicksPerSecond)};
}

}  // namespace

AirTunesPTPClock::~AirTunesPTPClock() { AP_LOG(gPTPClockLog, kLogLevelTrace, "AirTunesPTPClock_Finalize\n"); }

AirTunesTime AirTunesPTPClock::GetNetworkTime() const { return NetworkTimeAt(UpTicks(), group_->Snapshot()); }

AirTunesTime AirTunesPTPClock::UpTicksToNetworkTime(uint64_t ticks) const {
  const ptp::PtpTimeData data = group_->Snapshot();
  // Master 0 means there is no timeline to convert to, so the result is flagged invalid, unlike in
  // GetNetworkTime.
  return data.masterClockId == 0 ? AirTunesTime{.flags = kAirTunesTimeFlag_Invalid}
                                 : NetworkTimeAt(ticks, data);
}

OSStatus AirTunesPTPClock::NetTimeToUpTicks(const AirTunesTime& time, uint64_t& ticks) const {
  const ptp::PtpTimeData data = group_->Snapshot();
  if (time.timelineID != data.masterClockId) {
    AP_LOG(gPTPClockLog, kLogLevelTrace, "timeline id doesn't match! (received: %#llx, expected: %#llx)\n",
           data.masterClockId, time.timelineID);
    return kAirTunesClockError_TimelineIDMismatch;
  }
  // Only the upper half of the fraction is used, so that the product fits 64 bits. A frac of 2^63
  // gives 2^31 * 1,000,000,000 >> 32, which is 500,000,000 ticks.
  const uint64_t fraction = (time.frac >> 32) * kUpTicksPerSecond >> 32;
  // The inverse of NetworkTimeAt: the phase subtracted there is added back.
  ticks = static_cast<uint32_t>(time.secs) * kUpTicksPerSecond + fraction + PhaseOf(data);
  return kNoErr;
}

}  // namespace airplay

/*
 * Puts a lock and a 10 ms timer around the discipline's arithmetic, so that measured offsets are
 * worked in while other threads read the time.
 */
#include "airplay/receiver/clock/ntp_clock.h"

namespace airplay {
namespace {

constexpr std::chrono::milliseconds kUpdateInterval{10};

}  // namespace

AirTunesNTPClock::AirTunesNTPClock()
    : timer_(queue_->Every(kUpdateInterval, kUpdateInterval, [this] { Update(); })) {}

AirTunesNTPClock::~AirTunesNTPClock() {
  // Cancelling on the timer's own serial queue keeps it from overlapping an Update, which uses
  // this object.
  queue_->Sync([this] { timer_.Cancel(); });
}

bool AirTunesNTPClock::Adjust(int64_t offsetNanos, bool reset) {
  const std::lock_guard lock(lock_);
  return discipline_.Adjust(offsetNanos, reset, UpTicks());
}

AirTunesTime AirTunesNTPClock::UpTicksToNetworkTime(uint64_t ticks) const {
  const std::lock_guard lock(lock_);
  return discipline_.TimeAt(ticks);
}

OSStatus AirTunesNTPClock::NetTimeToUpTicks(const AirTunesTime& time, uint64_t& ticks) const {
  // Must not hold lock_ here: the helper comes back through GetNetworkTime, which takes that
  // non-recursive mutex itself.
  ticks = AirTunesClock_GetUpTicksNearSynchronizedNTPTime(this, time.ToNTP());
  return kNoErr;
}

void AirTunesNTPClock::Update() {
  const std::lock_guard lock(lock_);
  discipline_.Update(UpTicks());
}

}  // namespace airplay

#include "airplay/receiver/clock/ntp_discipline.h"

#include <algorithm>

namespace airplay {
namespace {

constexpr uint64_t kFrequency = 1'000'000'000;
constexpr uint64_t kNominalScale = UINT64_MAX / kFrequency;
constexpr int64_t kFixedOne = int64_t{1} << 32;
constexpr int64_t kMaxSlewNanos = 128'000'000;
constexpr int64_t kMaxFrequencyOffset = 500'000 * kFixedOne;  // 500 ppm.
constexpr int64_t kPhaseTimeConstant = 16;  // Each second works off this part of the offset.
constexpr int64_t kFrequencyTimeConstant = 4096;
// Bounds a product that a peer's clock step could otherwise overflow; the frequency limit bites long before.
constexpr int64_t kMaxSlewIntervalSeconds = 32'768;

// Moves `time` by a signed count of ticks, each worth `scale` units of the fraction.
AirTunesTime Moved(AirTunesTime time, int64_t ticks, uint64_t scale) {
  const uint64_t distance = ticks < 0 ? -static_cast<uint64_t>(ticks) : static_cast<uint64_t>(ticks);
  const auto seconds = static_cast<uint32_t>(distance / kFrequency);
  const uint64_t rest = distance % kFrequency;
  // At a rate above nominal the rest can be worth more than a second, which no single fraction holds.
  const uint64_t halves[] = {rest / 2 * scale, (rest - rest / 2) * scale};
  if (ticks < 0) {
    time.Subtract(seconds, halves[0]);
    time.Subtract(0, halves[1]);
  } else {
    time.Add(seconds, halves[0]);
    time.Add(0, halves[1]);
  }
  return time;
}

}  // namespace

NtpDiscipline::NtpDiscipline(uint64_t now) : lastCount_(now), scale_(kNominalScale) {}

void NtpDiscipline::Update(uint64_t now) {
  time_ = TimeAt(now);
  lastCount_ = now;
  if (second_ < time_.secs) RecomputeScale();
  second_ = time_.secs;
}

bool NtpDiscipline::Adjust(int64_t offsetNanos, bool reset, uint64_t now) {
  if (!reset && offsetNanos >= -kMaxSlewNanos && offsetNanos <= kMaxSlewNanos) {
    Slew(offsetNanos);
    return false;
  }
  time_ = Moved(time_, offsetNanos, kNominalScale);
  Update(now);
  return true;
}

AirTunesTime NtpDiscipline::TimeAt(uint64_t ticks) const {
  return Moved(time_, static_cast<int64_t>(ticks - lastCount_), scale_);
}

void NtpDiscipline::Slew(int64_t offsetNanos) {
  offset_ = offsetNanos * kFixedOne;
  if (lastAdjustTime_ != 0) {
    const int64_t interval =
        std::clamp(int64_t{second_} - lastAdjustTime_, -kMaxSlewIntervalSeconds, kMaxSlewIntervalSeconds);
    frequencyOffset_ = std::clamp(frequencyOffset_ + offset_ / kFrequencyTimeConstant * interval,
                                  -kMaxFrequencyOffset, kMaxFrequencyOffset);
  }
  lastAdjustTime_ = second_;
}

void NtpDiscipline::RecomputeScale() {
  constexpr int64_t kHalfScalePerKiloUnit = (int64_t{1} << 41) / kFrequency;
  const Fixed64 slice = offset_ / kPhaseTimeConstant;
  offset_ -= slice;
  // Worked at half scale, because a whole second of fraction, 2^64, does not fit.
  const int64_t correction = (slice + frequencyOffset_) / 1024 * kHalfScalePerKiloUnit;
  scale_ = ((uint64_t{1} << 63) + static_cast<uint64_t>(correction)) / kFrequency * 2;
}

}  // namespace airplay

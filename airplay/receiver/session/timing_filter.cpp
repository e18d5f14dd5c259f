#include "airplay/receiver/session/timing_filter.h"

#include <algorithm>

namespace airplay {
namespace {

constexpr double kUnknownDelay = 1000;

uint64_t ToWireTime(const AirTunesTime& time) { return time.ToNTP() + (uint64_t{kNTPvsUnixSeconds} << 32); }

double SecondsBetween(uint64_t earlier, uint64_t later) {
  return static_cast<double>(static_cast<int64_t>(later - earlier)) * 0x1p-32;
}

double Smooth(double average, double sample) { return (sample + 15 * average) / 16; }

}  // namespace

std::array<uint8_t, 32> TimingFilter::MakeRequest(const AirTunesTime& now) {
  lastTransmitTime_ = ToWireTime(now);
  return MakeTimeSyncRequest(*lastTransmitTime_);
}

OSStatus TimingFilter::ProcessResponse(const RTCPTimeSyncPacket& response, const AirTunesTime& received,
                                       AirTunesClock& clock) {
  if (response.ntpOriginate != lastTransmitTime_) return kDuplicateErr;
  lastTransmitTime_.reset();

  const uint64_t t1 = response.ntpOriginate, t2 = response.ntpReceive, t3 = response.ntpTransmit;
  const uint64_t t4 = ToWireTime(received);
  const double delay = SecondsBetween(t1, t4) - SecondsBetween(t2, t3);
  const double offset = (SecondsBetween(t1, t2) + SecondsBetween(t4, t3)) / 2;

  statistics_.roundTrip.Include(delay);
  statistics_.roundTripAvg = adjusted_ ? Smooth(statistics_.roundTripAvg, delay) : delay;
  if (resetStats_) {
    delays_.fill(kUnknownDelay);
    index_ = 0;
    statistics_.offset = {};
    statistics_.offsetAvg = 0;
  }

  const bool best = delay <= *std::min_element(delays_.begin(), delays_.end());
  delays_[index_] = delay;
  index_ = (index_ + 1) % delays_.size();
  statistics_.offset.Include(offset);
  statistics_.offsetAvg = Smooth(statistics_.offsetAvg, offset);
  if (!best) return kNoErr;

  resetStats_ = clock.Adjust(static_cast<int64_t>(offset * 1e9), !adjusted_);
  if (resetStats_ && adjusted_) ++statistics_.stepCount;
  adjusted_ = true;
  return kNoErr;
}

}  // namespace airplay

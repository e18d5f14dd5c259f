#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "airplay/receiver/clock/airtunes_clock.h"
#include "airplay/receiver/stream/statistics.h"
#include "airplay/receiver/wire/rtp_packets.h"
#include "airplay/support/base/status.h"

namespace airplay {

// Times are in seconds.
struct TimingStatistics {
  Extremes<double> roundTrip;
  double roundTripAvg = 0;
  Extremes<double> offset;
  double offsetAvg = 0;
  uint32_t stepCount = 0;
};

// Measures the sender's clock from timing exchanges and adjusts ours by the best of them: a sample counts
// only when its round trip is the shortest of the last few, since delay is what makes it lopsided.
// Not thread-safe.
class TimingFilter {
 public:
  // The request to send at the network time `now`. It replaces any that is still unanswered.
  std::array<uint8_t, 32> MakeRequest(const AirTunesTime& now);

  // kDuplicateErr for anything but the answer to the last request.
  OSStatus ProcessResponse(const RTCPTimeSyncPacket& response, const AirTunesTime& received,
                           AirTunesClock& clock);

  const TimingStatistics& statistics() const { return statistics_; }

 private:
  std::optional<uint64_t> lastTransmitTime_;
  bool adjusted_ = false;
  bool resetStats_ = true;
  std::array<double, 8> delays_{};
  size_t index_ = 0;
  TimingStatistics statistics_;
};

}  // namespace airplay

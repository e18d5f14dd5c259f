#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace orvik::spotify {

// Converts between the two units in which rates are given.
inline constexpr uint32_t kBytesPerSecondPerKbps = 125;

// Told when ten measurements agree that the link is too slow for the track (`high` false) or amply fast.
using BandwidthCallback = void (*)(uint32_t kbps, bool high);

// The average speed of a download, and a verdict on the link from its last three intervals.
class BandwidthEstimator {
 public:
  // What arrived in one read or packet.
  struct Arrival {
    uint32_t bytes = 0;
    bool chunk_done = false;
    uint64_t chunk_request_ms = 0;
  };

  void set_bitrate(uint32_t kbps) { bitrate_kbps_ = kbps; }

  // Returns the average in bytes per second; 0 before the first measurement. `callback` may be null.
  uint32_t bandwidth_update(uint64_t now_ms, const Arrival& arrival, BandwidthCallback callback);
  // Starts a new average. The verdict on the link carries on.
  void bandwidth_reset() { bytes_total_ = ms_total_ = pending_bytes_ = 0; }

 private:
  struct Interval {
    uint64_t bytes = 0;
    uint64_t ms = 0;
  };

  void Measure(uint64_t elapsed_ms, BandwidthCallback callback);
  uint32_t JudgeWindow();
  uint32_t Average() const { return ms_total_ == 0 ? 0 : bytes_total_ * 1000 / ms_total_; }

  uint64_t bytes_total_ = 0;
  uint64_t ms_total_ = 0;
  uint64_t pending_bytes_ = 0;
  std::array<Interval, 3> window_{};
  size_t slot_ = 0;
  int low_count_ = 0;
  int high_count_ = 0;
  uint32_t bitrate_kbps_ = 0;
  std::optional<uint64_t> interval_start_ms_;
};

}  // namespace orvik::spotify

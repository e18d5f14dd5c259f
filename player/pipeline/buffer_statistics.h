#pragma once

#include <cstdint>
#include <deque>
#include <optional>

namespace orvik {

// Follows how full a jitter buffer is, in windows of a minute of audio. The trend across windows shows the
// drift between the sender's clock and ours.
class BufferStatistics {
 public:
  struct Report {
    int mean_level_ms;
    double gradient;  // of the level over time: positive when the buffer fills
    int rebuffers;
  };

  // Reports when a window has ended, unless the buffer was empty throughout.
  std::optional<Report> AddSample(uint64_t level_ns, int64_t output_time_ns);
  // The level starts afresh, so earlier windows say nothing of the trend.
  void CountRebuffer();

 private:
  struct Window {
    double end_time_us;
    double mean_level_us;
  };

  double Gradient() const;

  int64_t last_report_time_ns_ = 0;
  uint64_t level_sum_us_ = 0;
  unsigned num_samples_ = 0;
  int rebuffers_ = 0;
  std::deque<Window> history_;
};

}  // namespace orvik

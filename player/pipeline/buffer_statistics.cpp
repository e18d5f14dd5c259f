#include "player/pipeline/buffer_statistics.h"

namespace orvik {
namespace {

constexpr int64_t kWindowNs = 60'000'000'000;
constexpr size_t kMaxWindows = 20;

}  // namespace

std::optional<BufferStatistics::Report> BufferStatistics::AddSample(uint64_t level_ns,
                                                                    int64_t output_time_ns) {
  level_sum_us_ += level_ns / 1000;
  ++num_samples_;
  if (output_time_ns - last_report_time_ns_ <= kWindowNs) return std::nullopt;
  last_report_time_ns_ = output_time_ns;

  std::optional<Report> report;
  if (level_sum_us_ != 0) {
    const uint64_t mean_level_us = level_sum_us_ / num_samples_;
    history_.push_back({static_cast<double>(output_time_ns) / 1000, static_cast<double>(mean_level_us)});
    if (history_.size() > kMaxWindows) history_.pop_front();
    report = Report{static_cast<int>(mean_level_us / 1000), Gradient(), rebuffers_};
  }
  level_sum_us_ = 0;
  num_samples_ = 0;
  rebuffers_ = 0;
  return report;
}

void BufferStatistics::CountRebuffer() {
  ++rebuffers_;
  history_.clear();
}

// The least-squares slope.
double BufferStatistics::Gradient() const {
  if (history_.size() < 2) return 0;
  double sum_x = 0, sum_y = 0, sum_xy = 0, sum_xx = 0;
  for (const auto& [x, y] : history_) {
    sum_x += x;
    sum_y += y;
    sum_xy += x * y;
    sum_xx += x * x;
  }
  const auto n = static_cast<double>(history_.size());
  return (n * sum_xy - sum_x * sum_y) / (n * sum_xx - sum_x * sum_x);
}

}  // namespace orvik

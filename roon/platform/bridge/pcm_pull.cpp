#include "roon/platform/bridge/pcm_pull.h"

#include <algorithm>
#include <utility>

#include "roon/raat/audio/sample.h"
#include "roon/runtime/clock.h"
#include "roon/runtime/saturate.h"

namespace orvik::roon {
namespace {

constexpr uint32_t kRampsPerSecond = 100;

void scale_sample(uint8_t* sample, uint32_t bits, int64_t numerator, int64_t denominator) {
  const int64_t scaled = component_read_sample_le(sample, bits) * numerator / denominator;
  component_write_sample_le(bits, static_cast<int32_t>(scaled), sample);
}

}  // namespace

void PcmPull::configure(const Format& format) {
  const std::lock_guard lock(mutex_);
  format_ = format;
  reset_sample_time();
}

void PcmPull::set_source(PcmSource source) {
  const std::lock_guard lock(mutex_);
  std::swap(source_, source);
  disabled_ = true;
}

void PcmPull::schedule(int64_t index, int64_t time_ns) {
  const std::lock_guard lock(mutex_);
  trigger_ns_ = time_ns;
  next_index_ = index;
  if (index == 0) last_pulled_index_ = -1;
  samples_faded_in_ = 0;
  disabled_ = false;
}

void PcmPull::fade() {
  const std::lock_guard lock(mutex_);
  tail_left_ = {};
  if (!source_.get_samples || std::exchange(disabled_, true)) return;

  const size_t sample_size = format_.bits / 8;
  const size_t total = ramp_frames() * format_.channels;
  tail_.assign(total * sample_size, 0);
  last_pulled_index_ = next_index_;
  next_index_ = saturating_add(next_index_, source_.get_samples(next_index_, tail_, ramp_frames()));
  for (size_t n = 0; n < total; ++n) scale_sample(&tail_[n * sample_size], format_.bits, total - n, total);
  tail_left_ = tail_;
}

void PcmPull::reset() {
  const std::lock_guard lock(mutex_);
  disabled_ = true;
  tail_left_ = {};
  reset_sample_time();
}

void PcmPull::get_samples(const OVDBusGetSamplesRequest& request, MutableByteView buffer) {
  std::ranges::fill(buffer, uint8_t{0});
  const std::lock_guard lock(mutex_);
  buffer_delay_ns_ = static_cast<int64_t>(request.pts_ns + request.duration_ns);
  if (format_.channels == 0 || request.bits_per_sample != format_.bits) return;

  const uint32_t frames = request.num_samples / format_.channels;
  const MutableByteView whole_frames = buffer.first(frames * format_.channels * (format_.bits / 8));
  if (source_.get_samples && !disabled_ && is_triggered(request) && source_.has_frames_available()) {
    pull(whole_frames, static_cast<int32_t>(frames));
  } else {
    const ByteView part = tail_left_.first(std::min(tail_left_.size(), whole_frames.size()));
    std::ranges::copy(part, whole_frames.begin());
    tail_left_ = tail_left_.subspan(part.size());
  }
}

int64_t PcmPull::buffer_delay_ns() {
  const std::lock_guard lock(mutex_);
  return buffer_delay_ns_;
}

void PcmPull::reset_sample_time() {
  next_index_ = 0;
  last_pulled_index_ = -1;
  buffer_delay_ns_ = 0;
}

int32_t PcmPull::ramp_frames() const { return static_cast<int32_t>(format_.rate / kRampsPerSecond); }

// The player's flag stays set from the first trigger on, so after a restart only the time tells whether it
// has had the new one.
bool PcmPull::is_triggered(const OVDBusGetSamplesRequest& request) const {
  const int64_t frame_ns = kNanosecondsPerSecond / format_.rate;
  return request.triggered &&
         saturating_subtract(trigger_ns_, static_cast<int64_t>(request.pts_ns)) <= frame_ns;
}

void PcmPull::pull(MutableByteView buffer, int32_t frames) {
  // A start that lies behind what has been played stays silent until it has caught up.
  if (next_index_ <= last_pulled_index_) {
    next_index_ = saturating_add(next_index_, frames);
    return;
  }
  last_pulled_index_ = next_index_;
  next_index_ = saturating_add(next_index_, source_.get_samples(next_index_, buffer, frames));

  const int64_t ramp_samples = int64_t{ramp_frames()} * format_.channels;
  for (size_t at = 0; at < buffer.size() && samples_faded_in_ < ramp_samples; at += format_.bits / 8) {
    scale_sample(&buffer[at], format_.bits, samples_faded_in_++, ramp_samples);
  }
}

}  // namespace orvik::roon

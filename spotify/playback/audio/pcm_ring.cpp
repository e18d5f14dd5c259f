#include "spotify/playback/audio/pcm_ring.h"

#include <algorithm>

namespace orvik::spotify {

size_t PcmRing::ring_buffer_queue(std::span<const int16_t> samples) {
  const std::lock_guard lock(audio_mutex_);
  return ring_size_ + samples.size() < kCapacity ? Write(samples) : 0;
}

size_t PcmRing::ring_buffer_queue_at_most(std::span<const int16_t> samples) {
  const std::lock_guard lock(audio_mutex_);
  return Write(samples.first(std::min(samples.size(), kCapacity - ring_size_)));
}

size_t PcmRing::ring_buffer_dequeue(std::span<int16_t> samples) {
  const std::lock_guard lock(audio_mutex_);
  return samples.size() <= ring_size_ ? Read(samples) : 0;
}

size_t PcmRing::ring_buffer_dequeue_at_most(std::span<int16_t> samples) {
  const std::lock_guard lock(audio_mutex_);
  return Read(samples.first(std::min(samples.size(), ring_size_)));
}

void PcmRing::ring_buffer_flush() {
  const std::lock_guard lock(audio_mutex_);
  ring_tail_ = ring_size_ = 0;
}

size_t PcmRing::ring_buffer_size() const {
  const std::lock_guard lock(audio_mutex_);
  return ring_size_;
}

size_t PcmRing::Write(std::span<const int16_t> samples) {
  const size_t ring_head = (ring_tail_ + ring_size_) % kCapacity;
  const size_t before_wrap = std::min(samples.size(), kCapacity - ring_head);
  std::copy_n(samples.begin(), before_wrap, audio_ring_buffer_.begin() + ring_head);
  std::copy(samples.begin() + before_wrap, samples.end(), audio_ring_buffer_.begin());
  ring_size_ += samples.size();
  return samples.size();
}

size_t PcmRing::Read(std::span<int16_t> samples) {
  const size_t before_wrap = std::min(samples.size(), kCapacity - ring_tail_);
  const auto rest = std::copy_n(audio_ring_buffer_.begin() + ring_tail_, before_wrap, samples.begin());
  std::copy_n(audio_ring_buffer_.begin(), samples.size() - before_wrap, rest);
  ring_tail_ = (ring_tail_ + samples.size()) % kCapacity;
  ring_size_ -= samples.size();
  return samples.size();
}

}  // namespace orvik::spotify

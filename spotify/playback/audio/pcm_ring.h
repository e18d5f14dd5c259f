#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

namespace orvik::spotify {

// Five seconds of samples between the decoders and the player. Safe for any thread: each call holds the
// mutex for its whole copy.
class PcmRing {
 public:
  static constexpr size_t kCapacity = 441000;

  // All or nothing, and one sample always stays free. Returns the count queued.
  size_t ring_buffer_queue(std::span<const int16_t> samples);
  // As many as fit.
  size_t ring_buffer_queue_at_most(std::span<const int16_t> samples);
  // All or nothing.
  size_t ring_buffer_dequeue(std::span<int16_t> samples);
  // As many as are held.
  size_t ring_buffer_dequeue_at_most(std::span<int16_t> samples);
  void ring_buffer_flush();
  size_t ring_buffer_size() const;

 private:
  size_t Write(std::span<const int16_t> samples);
  size_t Read(std::span<int16_t> samples);

  mutable std::mutex audio_mutex_;
  std::vector<int16_t> audio_ring_buffer_ = std::vector<int16_t>(kCapacity);
  size_t ring_tail_ = 0;
  size_t ring_size_ = 0;
};

}  // namespace orvik::spotify

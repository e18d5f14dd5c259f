#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <span>

#include "utility/expect.h"

namespace orvik::spotify {

// Compressed input of a decoder. Unread bytes are always contiguous.
class BitstreamBuffer {
 public:
  static constexpr size_t kCapacity = 24576;

  // Appends what fits and returns its length. `last` counts only when all of `bytes` fit.
  size_t fill(std::span<const uint8_t> bytes, bool last) {
    if (read_position_ != 0) {
      std::memmove(area_.data(), area_.data() + read_position_, used_);
      read_position_ = 0;
    }
    const size_t count = std::min(get_free_space(), bytes.size());
    std::copy_n(bytes.begin(), count, area_.begin() + used_);
    used_ += count;
    if (last && count == bytes.size()) last_bytes_ = true;
    return count;
  }

  std::span<const uint8_t> begin_read() const { return std::span(area_).subspan(read_position_, used_); }

  void end_read(size_t read_bytes) {
    OVK_ASSERT_AS(read_bytes <= used_, "read_bytes <= input_buffer->used");
    read_position_ += read_bytes;
    used_ -= read_bytes;
  }

  // Drops the unread bytes. The end of the stream stays known.
  void clear() { used_ = read_position_ = 0; }

  size_t get_fill_level() const { return used_; }
  size_t get_free_space() const { return kCapacity - used_; }
  bool is_empty() const { return used_ == 0; }
  bool has_last_bytes_of_stream() const { return last_bytes_; }
  bool enough_data_for_decoding() const { return used_ >= kDecodingThreshold || last_bytes_; }

 private:
  static constexpr size_t kDecodingThreshold = 16384;

  std::array<uint8_t, kCapacity> area_{};
  size_t used_ = 0;
  size_t read_position_ = 0;
  bool last_bytes_ = false;
};

}  // namespace orvik::spotify

#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace airplay {

// Recognises the sequence numbers of a realtime stream that were seen before, or are too old to tell.
class DuplicateFilter {
 public:
  // False for a duplicate; anything else is remembered.
  bool Admit(uint16_t seq) {
    if (!last_) {
      slots_.fill(seq);
    } else if (seq == *last_ || static_cast<int16_t>(seq - *last_) <= -kSlots ||
               slots_[seq % kSlots] == seq) {
      return false;
    }
    slots_[seq % kSlots] = seq;
    last_ = seq;
    return true;
  }

 private:
  static constexpr int kSlots = 512;

  std::array<uint16_t, kSlots> slots_{};
  std::optional<uint16_t> last_;
};

}  // namespace airplay

#pragma once

#include <array>
#include <cstdint>

#include "utility/bytes.h"

namespace orvik::spotify {

inline constexpr size_t kHermesSlotCount = 16;

// Gathers the bodies of replies that span several parts or packets. All request slots share one buffer, in
// which their bytes lie apart, in slot order.
class HermesReassembly {
 public:
  // False, with log lines, when the buffer is too full.
  bool Append(size_t slot, ByteView part);
  // Removes the slot's bytes. They stay readable until the next Append, whatever else is taken meanwhile.
  ByteView Take(size_t slot);

 private:
  size_t EndOf(size_t slot) const;
  size_t used() const { return EndOf(kHermesSlotCount - 1); }

  std::array<uint8_t, 24576> buffer_;
  std::array<size_t, kHermesSlotCount> sizes_{};
};

}  // namespace orvik::spotify

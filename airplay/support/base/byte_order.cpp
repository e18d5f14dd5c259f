#include "airplay/support/base/byte_order.h"

#include <algorithm>

namespace airplay {

void MemReverse(ByteView source, MutableByteView destination) {
  if (source.data() == destination.data()) {
    std::ranges::reverse(destination.first(source.size()));
  } else {
    std::ranges::reverse_copy(source, destination.begin());
  }
}

void Swap16Mem(ByteView source, MutableByteView destination) {
  for (size_t i = 0; i + 1 < source.size(); i += 2) {
    orvik::StoreBig<uint16_t>(&destination[i], orvik::LoadLittle<uint16_t>(&source[i]));
  }
}

}  // namespace airplay

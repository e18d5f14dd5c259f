#pragma once

#include "airplay/support/base/bytes.h"

namespace airplay {

// In both, `destination` holds at least as much as `source` and is either the same memory or apart from it.
void MemReverse(ByteView source, MutableByteView destination);

// Swaps the bytes of each 16-bit unit; an odd last byte is not touched.
void Swap16Mem(ByteView source, MutableByteView destination);

}  // namespace airplay

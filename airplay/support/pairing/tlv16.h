#pragma once

#include "airplay/support/base/data_buffer.h"

namespace airplay {

// Items of a 16-bit type, a 16-bit length and a value, in the byte order that the caller names. Never
// fragmented.

// One item, borrowed from the input.
struct TLV16Item {
  uint16_t type = 0;
  ByteView value;
};

// Both advance `input` over what they have read.
OSStatus TLV16GetNext(ByteView& input, bool bigEndian, TLV16Item& item);
OSStatus TLV16Get(ByteView& input, bool bigEndian, uint16_t type, ByteView& value);

OSStatus DataBuffer_AppendTLV16(DataBuffer& buffer, bool bigEndian, uint16_t type, ByteView value);

}  // namespace airplay

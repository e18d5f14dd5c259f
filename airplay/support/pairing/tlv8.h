#pragma once

#include <optional>

#include "airplay/support/base/data_buffer.h"

namespace airplay {

// Items of a type byte, a length byte and a value. A value of more than 255 bytes is written as several items
// of one type in a row. `next`, where given, receives the input behind what was read.

// One item, borrowed from the input.
struct TLV8Item {
  uint8_t type = 0;
  ByteView value;
};

// Takes an item off the front. kNotFoundErr at the end, which a lone last byte also counts as.
OSStatus TLV8GetNext(ByteView& input, TLV8Item& item);

// The first item of `type`, alone.
OSStatus TLV8Get(ByteView input, uint8_t type, ByteView& value, ByteView* next = nullptr);

// The first value of `type`, with its fragments joined. The value is lent from the input if it is in one
// piece, and from `storage` otherwise.
OSStatus TLV8GetOrCopyCoalesced(ByteView input, uint8_t type, ByteView& value, Bytes& storage,
                                ByteView* next = nullptr);
OSStatus TLV8CopyCoalesced(ByteView input, uint8_t type, Bytes& value, ByteView* next = nullptr);

// The same into `buffer`: kOverrunErr if it does not fit, kUnderrunErr below `minLength`.
OSStatus TLV8GetBytes(ByteView input, uint8_t type, size_t minLength, MutableByteView buffer,
                      size_t* length = nullptr, ByteView* next = nullptr);

// Integers are little-endian, of 1, 2, 4 or 8 bytes.
uint64_t TLVParseUInt64(ByteView value, OSStatus* err = nullptr);
int64_t TLVParseSInt64(ByteView value, OSStatus* err = nullptr);
uint64_t TLV8GetUInt64(ByteView input, uint8_t type, OSStatus* err = nullptr, ByteView* next = nullptr);
int64_t TLV8GetSInt64(ByteView input, uint8_t type, OSStatus* err = nullptr, ByteView* next = nullptr);

// A message being written. Short ones stay off the heap, and a failed append changes nothing.
struct TLV8Buffer {
  explicit TLV8Buffer(size_t maxLength = DataBuffer::kUnlimited) : data(inlineBuffer, maxLength) {}

  std::array<uint8_t, 300> inlineBuffer{};
  DataBuffer data;
};

void TLV8BufferInit(TLV8Buffer& buffer, size_t maxLength);
void TLV8BufferFree(TLV8Buffer& buffer);
OSStatus TLV8BufferAppend(TLV8Buffer& buffer, uint8_t type, ByteView value);
OSStatus TLV8BufferAppendUInt64(TLV8Buffer& buffer, uint8_t type, uint64_t value);
OSStatus TLV8BufferAppendSInt64(TLV8Buffer& buffer, uint8_t type, int64_t value);
OSStatus TLV8BufferDetach(TLV8Buffer& buffer, Bytes& bytes);

// The longest value whose items fit in `totalBytes`.
size_t TLV8MaxPayloadBytesForTotalBytes(size_t totalBytes);

}  // namespace airplay

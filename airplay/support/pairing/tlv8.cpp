#include "airplay/support/pairing/tlv8.h"

#include <algorithm>
#include <utility>

#include "airplay/support/base/sized_integer.h"
#include "airplay/support/base/status_or.h"

namespace airplay {
namespace {

constexpr size_t kItemHeaderSize = 2;
constexpr size_t kMaxItemValue = 255;

OSStatus AppendInteger(TLV8Buffer& buffer, uint8_t type, uint64_t value, size_t width) {
  std::array<uint8_t, 8> bytes{};
  orvik::StoreLittle<uint64_t>(bytes.data(), value);
  return TLV8BufferAppend(buffer, type, ByteView(bytes).first(width));
}

}  // namespace

OSStatus TLV8GetNext(ByteView& input, TLV8Item& item) {
  if (input.size() < kItemHeaderSize) return kNotFoundErr;
  orvik::ByteReader in(input);
  const TLV8Item read{in.U8(), in.Take(in.U8())};
  if (!in.ok()) return kUnderrunErr;
  item = read;
  input = in.rest();
  return kNoErr;
}

OSStatus TLV8Get(ByteView input, uint8_t type, ByteView& value, ByteView* next) {
  TLV8Item item;
  do {
    AP_RETURN_IF_ERROR(TLV8GetNext(input, item));
  } while (item.type != type);
  value = item.value;
  if (next) *next = input;
  return kNoErr;
}

OSStatus TLV8GetOrCopyCoalesced(ByteView input, uint8_t type, ByteView& value, Bytes& storage,
                                ByteView* next) {
  AP_RETURN_IF_ERROR(TLV8Get(input, type, value, &input));
  storage.clear();
  TLV8Item item;
  for (ByteView ahead = input; TLV8GetNext(ahead, item) == kNoErr && item.type == type; input = ahead) {
    if (value.empty()) {
      value = item.value;
    } else if (!item.value.empty()) {
      if (storage.empty()) storage = ToBytes(value);
      storage.insert(storage.end(), item.value.begin(), item.value.end());
      value = storage;
    }
  }
  if (next) *next = input;
  return kNoErr;
}

OSStatus TLV8CopyCoalesced(ByteView input, uint8_t type, Bytes& value, ByteView* next) {
  ByteView joined;
  Bytes storage;
  AP_RETURN_IF_ERROR(TLV8GetOrCopyCoalesced(input, type, joined, storage, next));
  value = storage.empty() ? ToBytes(joined) : std::move(storage);
  return kNoErr;
}

OSStatus TLV8GetBytes(ByteView input, uint8_t type, size_t minLength, MutableByteView buffer, size_t* length,
                      ByteView* next) {
  ByteView joined;
  Bytes storage;
  AP_RETURN_IF_ERROR(TLV8GetOrCopyCoalesced(input, type, joined, storage, &input));
  if (joined.size() > buffer.size()) return kOverrunErr;
  if (joined.size() < minLength) return kUnderrunErr;
  std::ranges::copy(joined, buffer.begin());
  if (length) *length = joined.size();
  if (next) *next = input;
  return kNoErr;
}

uint64_t TLVParseUInt64(ByteView value, OSStatus* err) {
  const size_t width = value.size();
  if (width != 1 && width != 2 && width != 4 && width != 8) return WithStatus(err, kSizeErr, 0);
  std::array<uint8_t, 8> widened{};
  std::ranges::copy(value, widened.begin());
  return WithStatus(err, kNoErr, orvik::LoadLittle<uint64_t>(widened.data()));
}

int64_t TLVParseSInt64(ByteView value, OSStatus* err) {
  const uint64_t bits = TLVParseUInt64(value, err);
  const size_t unused = bits == 0 ? 0 : 64 - 8 * value.size();
  return static_cast<int64_t>(bits << unused) >> unused;
}

uint64_t TLV8GetUInt64(ByteView input, uint8_t type, OSStatus* err, ByteView* next) {
  const OSStatus status = TLV8Get(input, type, input, next);
  return status == kNoErr ? TLVParseUInt64(input, err) : WithStatus(err, status, 0);
}

int64_t TLV8GetSInt64(ByteView input, uint8_t type, OSStatus* err, ByteView* next) {
  const OSStatus status = TLV8Get(input, type, input, next);
  return status == kNoErr ? TLVParseSInt64(input, err) : WithStatus(err, status, 0);
}

void TLV8BufferInit(TLV8Buffer& buffer, size_t maxLength) {
  DataBuffer_Init(buffer.data, buffer.inlineBuffer, maxLength);
}
void TLV8BufferFree(TLV8Buffer& buffer) { DataBuffer_Free(buffer.data); }
OSStatus TLV8BufferDetach(TLV8Buffer& buffer, Bytes& bytes) { return DataBuffer_Detach(buffer.data, bytes); }

OSStatus TLV8BufferAppend(TLV8Buffer& buffer, uint8_t type, ByteView value) {
  const size_t items = std::max<size_t>(1, (value.size() + kMaxItemValue - 1) / kMaxItemValue);
  const size_t encodedSize = value.size() + items * kItemHeaderSize;
  if (encodedSize > buffer.data.maxGrowLen - buffer.data.bufferLen) return kSizeErr;
  MutableByteView room;
  AP_RETURN_IF_ERROR(DataBuffer_Resize(buffer.data, buffer.data.bufferLen + encodedSize, &room));

  orvik::ByteReader in(value);
  orvik::ByteWriter out(room);
  for (size_t i = 0; i < items; ++i) {
    const ByteView piece = in.Take(std::min(in.remaining(), kMaxItemValue));
    out.U8(type);
    out.U8(piece.size());
    out.Put(piece);
  }
  return kNoErr;
}

OSStatus TLV8BufferAppendUInt64(TLV8Buffer& buffer, uint8_t type, uint64_t value) {
  return AppendInteger(buffer, type, value, UnsignedWidth(value));
}
OSStatus TLV8BufferAppendSInt64(TLV8Buffer& buffer, uint8_t type, int64_t value) {
  return AppendInteger(buffer, type, value, SignedWidth(value));
}

size_t TLV8MaxPayloadBytesForTotalBytes(size_t totalBytes) {
  constexpr size_t kFullItem = kItemHeaderSize + kMaxItemValue;
  return totalBytes / kFullItem * kMaxItemValue + std::max(totalBytes % kFullItem, kItemHeaderSize) -
         kItemHeaderSize;
}

}  // namespace airplay

#include "airplay/support/pairing/tlv16.h"

#include <algorithm>

namespace airplay {

OSStatus TLV16GetNext(ByteView& input, bool bigEndian, TLV16Item& item) {
  if (input.empty()) return kNotFoundErr;
  orvik::ByteReader in(input);
  const auto field = [&] { return bigEndian ? in.Big<uint16_t>() : in.Little<uint16_t>(); };
  const TLV16Item read{field(), in.Take(field())};
  if (!in.ok()) return kUnderrunErr;
  item = read;
  input = in.rest();
  return kNoErr;
}

OSStatus TLV16Get(ByteView& input, bool bigEndian, uint16_t type, ByteView& value) {
  TLV16Item item;
  do {
    AP_RETURN_IF_ERROR(TLV16GetNext(input, bigEndian, item));
  } while (item.type != type);
  value = item.value;
  return kNoErr;
}

OSStatus DataBuffer_AppendTLV16(DataBuffer& buffer, bool bigEndian, uint16_t type, ByteView value) {
  constexpr size_t kHeaderSize = 4;
  AP_RETURN_IF_ERROR(buffer.firstErr);
  if (value.size() > UINT16_MAX) return buffer.firstErr = kSizeErr;
  MutableByteView room;
  AP_RETURN_IF_ERROR(DataBuffer_Resize(buffer, buffer.bufferLen + kHeaderSize + value.size(), &room));
  const auto store = bigEndian ? orvik::StoreBig<uint16_t> : orvik::StoreLittle<uint16_t>;
  store(&room[0], type);
  store(&room[2], value.size());
  std::ranges::copy(value, room.begin() + kHeaderSize);
  return kNoErr;
}

}  // namespace airplay

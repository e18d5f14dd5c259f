#include "airplay/support/base/h264.h"

namespace airplay {

OSStatus H264ConvertAVCCtoAnnexBHeader(ByteView record, MutableByteView buffer, H264HeaderInfo& info) {
  constexpr uint32_t kStartCode = 1;
  if (record.size() < 6) return kSizeErr;
  orvik::ByteReader in(record.subspan(4));
  orvik::ByteWriter out(buffer);
  H264HeaderInfo result{.lengthFieldSize = (in.U8() & 0x03u) + 1};
  // The sequence parameter sets, then the picture parameter sets.
  for (const uint8_t countMask : {0x1F, 0xFF}) {
    for (int count = in.U8() & countMask; count > 0; --count) {
      const ByteView set = in.Take(in.Big<uint16_t>());
      out.Big<uint32_t>(kStartCode);
      out.Put(set);
      result.headerLength += sizeof kStartCode + set.size();
    }
  }
  if (!in.ok()) return kUnderrunErr;
  if (buffer.data() && !out.ok()) return kOverrunErr;
  result.rest = in.rest();
  info = result;
  return kNoErr;
}

OSStatus H264GetNextNALUnit(ByteView& stream, size_t lengthFieldSize, ByteView& unit) {
  if (stream.empty()) return kEndingErr;
  if (lengthFieldSize != 1 && lengthFieldSize != 2 && lengthFieldSize != 4) return kParamErr;
  orvik::ByteReader in(stream);
  const ByteView taken = in.Take(lengthFieldSize == 1   ? in.U8()
                                 : lengthFieldSize == 2 ? in.Big<uint16_t>()
                                                        : in.Big<uint32_t>());
  if (!in.ok()) return kUnderrunErr;
  unit = taken;
  stream = in.rest();
  return kNoErr;
}

}  // namespace airplay

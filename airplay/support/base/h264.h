#pragma once

#include "airplay/support/base/bytes.h"
#include "airplay/support/base/status.h"

namespace airplay {

// What an H.264 decoder configuration record says besides its parameter sets.
struct H264HeaderInfo {
  size_t headerLength = 0;  // Of the parameter sets with their start codes.
  size_t lengthFieldSize = 0;
  ByteView rest;
};

// Writes the record's parameter sets in Annex B form. With a null buffer only `info` is filled.
OSStatus H264ConvertAVCCtoAnnexBHeader(ByteView record, MutableByteView buffer, H264HeaderInfo& info);

// Takes one length-prefixed unit off `stream`; kEndingErr at its end.
OSStatus H264GetNextNALUnit(ByteView& stream, size_t lengthFieldSize, ByteView& unit);

}  // namespace airplay

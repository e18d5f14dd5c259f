#pragma once

#include <functional>

#include "airplay/support/base/status.h"
#include "airplay/support/value/value.h"

namespace airplay {

// OPACK: a compact binary form of a value, in which a repeated value may refer back to its first occurrence.

using OPACKFlags = uint32_t;
constexpr OPACKFlags kOPACKFlags_NoReferences = 0x2;

// Receives the encoding piece by piece. An error ends it.
using OPACKWriteFunc = std::function<OSStatus(ByteView bytes, OPACKFlags flags)>;

OSStatus OPACKEncodeObject(const Value& value, OPACKFlags flags, const OPACKWriteFunc& write);
Bytes OPACKEncoderCreateData(const Value& value, OPACKFlags flags = 0);
inline constexpr auto& OPACKEncoderCreateDataMutable = OPACKEncoderCreateData;

// Safe on hostile input. Bytes behind the first value are ignored.
std::optional<Value> OPACKDecodeBytes(ByteView bytes, OPACKFlags flags = 0, OSStatus* err = nullptr);
inline constexpr auto& OPACKDecodeData = OPACKDecodeBytes;

}  // namespace airplay

#pragma once

#include <string>

#include "airplay/support/base/bytes.h"
#include "airplay/support/base/status.h"

namespace airplay {

// The first three fields are stored reversed.
constexpr uint32_t kUUIDFlag_LittleEndian = 0x1;
// A UUID that differs from the base in its first field only prints as that field.
constexpr uint32_t kUUIDFlag_ShortForm = 0x2;

// `bytes` is a whole UUID, or 1, 2 or 4 bytes to put into `base`. Otherwise: kSizeErr and the zero UUID.
std::string UUIDtoCStringFlags(ByteView bytes, const UUID* base, uint32_t flags, OSStatus* err = nullptr);
std::string UUIDtoCStringEx(ByteView bytes, bool littleEndian, const UUID* base);
std::string UUIDtoCString(const UUID& uuid, bool littleEndian = false);

// The full form, or with a `base` one hex number for the first field.
OSStatus StringToUUIDEx(std::string_view text, bool littleEndian, const UUID* base, UUID& uuid);
OSStatus StringToUUID(std::string_view text, bool littleEndian, UUID& uuid);
OSStatus NormalizeUUIDString(std::string_view text, const UUID* base, uint32_t flags,
                             std::string& normalized);

}  // namespace airplay

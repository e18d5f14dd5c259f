#pragma once

#include <cstdint>
#include <string_view>

namespace airplay {

namespace bplist {

constexpr std::string_view kMagic = "bplist00";

// Six unused bytes, the widths of an offset and of a reference, then the object count, the top object and the
// place of the offset table as 64-bit numbers.
constexpr size_t kTrailerSize = 32;
constexpr size_t kTrailerPadding = 6;

// An object starts with its kind in the high nibble. The low one is a count, or log2 of a width.
enum Marker : uint8_t {
  kNull = 0x00,
  kFalse = 0x08,
  kTrue = 0x09,
  kUUID = 0x0E,
  kInteger = 0x10,
  kReal = 0x20,
  kFloat = 0x22,
  kDouble = 0x23,
  kDate = 0x33,
  kData = 0x40,
  kASCIIString = 0x50,
  kUTF16String = 0x60,
  kArray = 0xA0,
  kDictionary = 0xD0,
};

// In place of a count: an integer object with the count follows.
constexpr uint8_t kLongCount = 0x0F;

}  // namespace bplist

}  // namespace airplay

#pragma once

#include <string>

#include "airplay/support/base/bytes.h"
#include "airplay/support/base/status.h"

namespace airplay {

using HexToDataFlags = uint32_t;
constexpr HexToDataFlags kHexToData_ZeroPad = 0x1;  // Fill the rest of the buffer with zeros.
constexpr HexToDataFlags kHexToData_IgnoreWhitespace = 0x2;
constexpr HexToDataFlags kHexToData_IgnoreDelimiters = 0x4;  // "," "-" ":" "_"
constexpr HexToDataFlags kHexToData_WholeBytes = 0x8;        // Drop a last lone digit.
constexpr HexToDataFlags kHexToData_IgnorePrefixes = 0x10;   // "0x" before any byte.
constexpr HexToDataFlags kHexToData_DefaultFlags =
    kHexToData_IgnoreWhitespace | kHexToData_IgnoreDelimiters | kHexToData_IgnorePrefixes;

constexpr std::string_view kHexDigitsLowercase = "0123456789abcdef";
constexpr std::string_view kHexDigitsUppercase = "0123456789ABCDEF";

// What HexToData did.
struct HexToDataResult {
  OSStatus status = kNoErr;  // kMalformedErr if something other than blanks stood before the first byte.
  size_t written = 0;
  size_t total = 0;  // Includes the bytes that did not fit.
  std::string_view rest;
};

HexToDataResult HexToData(std::string_view text, HexToDataFlags flags, MutableByteView buffer);
OSStatus HexToDataCopy(std::string_view text, HexToDataFlags flags, Bytes& bytes,
                       std::string_view* rest = nullptr);
std::string DataToHexCStringEx(ByteView bytes, std::string_view digits = kHexDigitsLowercase);

}  // namespace airplay

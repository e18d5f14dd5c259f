#include "airplay/support/text/hex_text.h"

#include <algorithm>

#include "airplay/support/text/cursor.h"

namespace airplay {
namespace {

std::optional<uint8_t> TakeDigit(std::string_view& text, HexToDataFlags flags, bool firstOfByte) {
  for (; !text.empty(); text.remove_prefix(1)) {
    if (firstOfByte && (flags & kHexToData_IgnorePrefixes) && TakeRadixPrefix(text, 'x') && text.empty())
      break;
    if (const auto digit = orvik::HexDigitValue(text[0])) {
      text.remove_prefix(1);
      return digit;
    }
    const bool blank = (flags & kHexToData_IgnoreWhitespace) && IsSpace(text[0]);
    const bool delimiter = (flags & kHexToData_IgnoreDelimiters) && strnspnx(text.substr(0, 1), ",-:_");
    if (!blank && !delimiter) break;
  }
  return std::nullopt;
}

}  // namespace

HexToDataResult HexToData(std::string_view text, HexToDataFlags flags, MutableByteView buffer) {
  HexToDataResult result;
  SkipSpace(text);
  TakeRadixPrefix(text, 'x');
  while (const auto high = TakeDigit(text, flags, true)) {
    const auto low = TakeDigit(text, flags, false);
    if (!low && (flags & kHexToData_WholeBytes)) break;
    if (result.total++ < buffer.size()) buffer[result.written++] = *high << 4 | low.value_or(0);
    if (!low) break;
  }
  if (flags & kHexToData_ZeroPad) std::ranges::fill(buffer.subspan(result.written), 0);
  result.rest = text;
  if (result.total == 0 && !std::ranges::all_of(text, IsSpace)) result.status = kMalformedErr;
  return result;
}

OSStatus HexToDataCopy(std::string_view text, HexToDataFlags flags, Bytes& bytes, std::string_view* rest) {
  const HexToDataResult counted = HexToData(text, flags, {});
  AP_RETURN_IF_ERROR(counted.status);
  bytes.resize(counted.total);
  HexToData(text, flags, bytes);
  if (rest) *rest = counted.rest;
  return kNoErr;
}

std::string DataToHexCStringEx(ByteView bytes, std::string_view digits) {
  std::string text;
  for (const uint8_t byte : bytes) text.append({digits[byte >> 4], digits[byte & 0x0F]});
  return text;
}

}  // namespace airplay

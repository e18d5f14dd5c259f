#include "airplay/support/text/number_text.h"

#include <algorithm>
#include <cstdlib>

#include "airplay/support/text/cursor.h"
#include "airplay/support/text/printf.h"

namespace airplay {

int32_t TextToInt32(std::string_view text, int base) {
  SkipSpace(text);
  if (TakeRadixPrefix(text, 'x')) {
    base = 16;
  } else if (TakeRadixPrefix(text, 'b')) {
    base = 2;
  } else if (base == 0) {
    base = text.size() > 1 && text[0] == '0' && text[1] >= '0' && text[1] <= '7' ? 8 : 10;
  }
  if (base != 2 && base != 8 && base != 10 && base != 16) return 0;

  const bool negative = base == 10 && !TakeChar(text, '+') && TakeChar(text, '-');
  uint32_t number = 0;
  for (const char c : text) {
    if (base == 10 && c == ',') continue;
    const int digit = orvik::HexDigitValue(c).value_or(base);
    if (digit >= base) break;
    number = number * base + digit;
  }
  return static_cast<int32_t>(negative ? 0 - number : number);
}

int strtoi(const char* text, char** end, int* value) {
  errno = 0;
  const long number = std::strtol(text, end, 0);
  if (errno == 0) *value = static_cast<int>(number);
  return errno;
}

uint32_t TextToSourceVersion(std::string_view text) {
  SkipSpace(text);
  const uint64_t x = TakeNumber(text).value_or(0);
  const uint64_t y = TakeChar(text, '.') ? TakeNumber(text).value_or(0) : 0;
  const uint64_t z = TakeChar(text, '.') ? TakeNumber(text).value_or(0) : 0;
  return x > 214747 || y > 99 || z > 99 ? 0 : x * 10000 + y * 100 + z;
}

std::string SourceVersionToCString(uint32_t version) {
  const char* format = version % 100 != 0 ? "%u.%u.%u" : version % 10000 != 0 ? "%u.%u" : "%u";
  return StringF(format, version / 10000, version / 100 % 100, version % 100);
}

OSStatus TextToNumVersion(std::string_view text, uint32_t& version) {
  constexpr std::string_view kStageLetters = "dabc";
  constexpr uint32_t kStageStep = 0x20;
  constexpr uint32_t kFinalStage = 0x80;
  SkipSpace(text);
  const auto major = TakeNumber(text);
  if (!major) return kMalformedErr;
  const uint64_t minor = TakeChar(text, '.') ? TakeNumber(text).value_or(0) : 0;
  const uint64_t bugfix = TakeChar(text, '.') ? TakeNumber(text).value_or(0) : 0;
  if (*major > 255 || minor > 15 || bugfix > 15) return kRangeErr;

  const size_t stage = kStageLetters.find_first_of(TakeCount(text, 1));
  const uint64_t revision = TakeNumber(text).value_or(UINT64_MAX);
  const uint32_t tail = stage != kStageLetters.npos && revision <= 255
                            ? (stage + 1) * kStageStep << 8 | revision
                            : kFinalStage << 8;
  version = *major << 24 | minor << 20 | bugfix << 16 | tail;
  return kNoErr;
}

std::string FourCharCodeToCString(uint32_t code) {
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) text += static_cast<char>(code >> shift);
  std::ranges::replace(text, '\0', ' ');
  return text;
}

uint32_t TextToFourCharCode(std::string_view text) {
  uint32_t code = 0;
  for (size_t i = 0; i < 4; ++i)
    code = code << 8 | static_cast<uint8_t>(i < text.size() && text[i] != '\0' ? text[i] : ' ');
  return code;
}

std::string BitListString_Make(uint32_t mask) {
  std::string text;
  for (int bit = 0; bit < 32; ++bit) {
    if (mask >> bit & 1) text += (text.empty() ? "" : ",") + std::to_string(bit);
  }
  return text;
}

OSStatus BitListString_Parse(std::string_view text, uint32_t& mask) {
  uint32_t bits = 0;
  for (bool more = !text.empty(); more; more = TakeChar(text, ',')) {
    const auto bit = TakeNumber(text);
    if (!bit) return kMalformedErr;
    if (*bit > 31) return kRangeErr;
    bits |= uint32_t{1} << *bit;
  }
  if (!text.empty()) return kMalformedErr;
  mask = bits;
  return kNoErr;
}

}  // namespace airplay

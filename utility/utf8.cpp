#include "utility/utf8.h"

#include <bit>
#include <cstdint>

namespace orvik {
namespace {

constexpr size_t kLongestCharacter = 4;
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool IsContinuation(char byte) { return (static_cast<uint8_t>(byte) & 0xC0) == 0x80; }

// The length of the character at the start of `text`, or 0 where there is no valid one.
size_t CharacterLength(std::string_view text) {
  constexpr char32_t kSmallestOfLength[] = {0, 0, 0x80, 0x800, 0x10000};
  const auto lead = static_cast<uint8_t>(text.front());
  const size_t length = std::countl_one(lead);
  if (length == 0) return lead == 0 ? 0 : 1;
  if (length == 1 || length > kLongestCharacter || length > text.size()) return 0;

  char32_t code = lead & (0x7F >> length);
  for (const char byte : text.substr(1, length - 1)) {
    if (!IsContinuation(byte)) return 0;
    code = code << 6 | (byte & 0x3F);
  }
  const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
  return code < kSmallestOfLength[length] || code > 0x10FFFF || surrogate ? 0 : length;
}

}  // namespace

std::string_view Utf8Prefix(std::string_view text, size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  size_t end = max_bytes;
  while (end > 0 && max_bytes - end < kLongestCharacter - 1 && IsContinuation(text[end])) --end;
  return text.substr(0, end);
}

std::string RepairUtf8(std::string_view text) {
  std::string repaired;
  repaired.reserve(text.size());
  while (!text.empty()) {
    const size_t length = CharacterLength(text);
    repaired += length == 0 ? kReplacement : text.substr(0, length);
    text.remove_prefix(length == 0 ? 1 : length);
  }
  return repaired;
}

void CopyUtf8(std::string_view text, std::span<char> field) {
  if (field.empty()) return;
  const size_t length = Utf8Prefix(text, field.size() - 1).copy(field.data(), field.size() - 1);
  field[length] = '\0';
}

}  // namespace orvik

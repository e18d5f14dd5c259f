#include "airplay/support/text/utf8_length.h"

#include <bit>

#include "airplay/support/base/bytes.h"

namespace airplay {
namespace {

bool IsWholeCharacter(ByteView run) {
  constexpr size_t kLongestSequence = 6;
  const bool highSurrogate = run.size() == 3 && run[0] == 0xED && run[1] >= 0xA0 && run[1] <= 0xAF;
  return run.size() > 1 && run.size() <= kLongestSequence && std::countl_one(run[0]) == std::ssize(run) &&
         !highSurrogate;
}

}  // namespace

size_t TruncatedUTF8Length(std::string_view text, size_t maximum) {
  const ByteView bytes = AsBytes(text);
  size_t end = std::min(bytes.size(), maximum);
  while (end > 0 && bytes[end - 1] >= 0x80) {
    size_t start = end - 1;
    while (bytes[start] < 0xC0 && start > 0 && bytes[start - 1] >= 0x80) --start;
    if (IsWholeCharacter(bytes.subspan(start, end - start))) break;
    end = start;
  }
  return end;
}

size_t TruncateUTF8(std::string_view source, std::span<char> destination, bool terminate) {
  if (destination.empty()) return 0;
  const size_t length = TruncatedUTF8Length(source, destination.size() - terminate);
  source.copy(destination.data(), length);
  if (terminate) destination[length] = '\0';
  return length;
}

}  // namespace airplay

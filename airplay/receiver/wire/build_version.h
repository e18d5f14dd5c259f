#pragma once

#include <optional>
#include <string_view>
#include <tuple>

#include "airplay/support/text/compare.h"
#include "airplay/support/text/scanf.h"

namespace airplay {

// Orders a sender's OS builds, such as "17A577", like strcmp. One that cannot be read counts as older.
inline int CompareOSBuildVersionStrings(std::string_view left, std::string_view right) {
  const auto parse = [](std::string_view text) -> std::optional<std::tuple<int, char, int>> {
    int major = 0, build = 0;
    std::string_view letter;
    if (SNScanF(text, "%d%&1c%d", &major, &letter, &build) != 3) return std::nullopt;
    return std::tuple(major, AsciiUpper(letter.front()), build);
  };
  const auto a = parse(left), b = parse(right);
  if (!a || a < b) return -1;
  return a == b ? 0 : 1;
}

}  // namespace airplay

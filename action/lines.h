#pragma once

#include <optional>
#include <string>
#include <vector>

#include "utility/text.h"

namespace orvik {

// Without their line feeds.
inline std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines = Split(text, '\n');
  if (lines.back().empty()) lines.pop_back();
  return lines;
}

// The rest of a line that begins with the prefix.
inline std::optional<std::string_view> After(std::string_view prefix, std::string_view line) {
  if (!line.starts_with(prefix)) return std::nullopt;
  return line.substr(prefix.size());
}

inline std::string Join(const std::vector<std::string>& words, char separator) {
  std::string joined;
  for (const std::string& word : words) joined += word + separator;
  if (!joined.empty()) joined.pop_back();
  return joined;
}

}  // namespace orvik

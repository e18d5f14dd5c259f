#include "airplay/receiver/wire/text_parameters.h"

#include <charconv>
#include <cmath>

#include "utility/text.h"

namespace airplay {

std::vector<std::string_view> SplitParameterLines(std::string_view body) {
  std::vector<std::string_view> lines;
  while (!body.empty()) {
    const std::string_view line = body.substr(0, body.find_first_of("\r\n"));
    if (!line.empty()) lines.push_back(line);
    body.remove_prefix(line.empty() ? 1 : line.size());
  }
  return lines;
}

std::optional<TextParameter> ParseTextParameter(std::string_view line) {
  const size_t colon = line.find(':');
  if (colon == 0 || colon == std::string_view::npos) return std::nullopt;
  return TextParameter{line.substr(0, colon), orvik::Trim(line.substr(colon + 1), " \t")};
}

std::optional<float> ParseVolumeParameter(std::string_view value) {
  constexpr size_t kMaxLength = 255;
  if (value.size() > kMaxLength) return std::nullopt;
  if (value.starts_with('+')) value.remove_prefix(1);
  // Text behind the number is let pass: some senders print the fraction after their locale's comma.
  float decibels = 0;
  const auto result = std::from_chars(value.data(), value.data() + value.size(), decibels);
  if (result.ec != std::errc() || !std::isfinite(decibels)) return std::nullopt;
  return decibels;
}

std::optional<ProgressParameter> ParseProgressParameter(std::string_view value) {
  const std::vector<std::string_view> fields = orvik::Split(value, '/');
  if (fields.size() < 3) return std::nullopt;
  // A sender that adds a track's length to its start need not wrap the sum.
  const auto start = orvik::ParseInteger<uint64_t>(fields[0]);
  const auto current = orvik::ParseInteger<uint64_t>(fields[1]);
  const auto end = orvik::ParseInteger<uint64_t>(fields[2]);
  if (!start || !current || !end) return std::nullopt;
  return ProgressParameter{static_cast<uint32_t>(*start), static_cast<uint32_t>(*current),
                           static_cast<uint32_t>(*end)};
}

}  // namespace airplay

#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// Bodies of the type "text/parameters". The views point into the body.

namespace airplay {

// The lines that are not empty, whichever of CR and LF ends them.
std::vector<std::string_view> SplitParameterLines(std::string_view body);

struct TextParameter {
  std::string_view name;
  std::string_view value;
};

// "name: value". Nothing without a colon or a name.
std::optional<TextParameter> ParseTextParameter(std::string_view line);

// Decibels. Nothing for what is not a number, since guessing could mean full volume.
std::optional<float> ParseVolumeParameter(std::string_view value);

// RTP times of "start/current/end".
struct ProgressParameter {
  uint32_t start = 0;
  uint32_t current = 0;
  uint32_t end = 0;
};

std::optional<ProgressParameter> ParseProgressParameter(std::string_view value);

}  // namespace airplay

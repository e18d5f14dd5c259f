#pragma once

#include <cstdio>
#include <optional>
#include <span>
#include <vector>

#include "bus/ovdbus.h"
#include "utility/daemon.h"

namespace orvik {

// --bus, followed by "session" or "system".
OptionRule BusOption(OVDBusBusType& bus_type);

// Reads a command line of option and value pairs, and --help. Complaints and the usage go to `output`.
// Returns the exit status when the program is to end here.
std::optional<int> ReadOptionPairs(std::span<char* const> arguments, const std::vector<OptionRule>& rules,
                                   const char* usage, std::FILE* output);

}  // namespace orvik

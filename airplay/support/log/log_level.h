#pragma once

#include "airplay/support/log/log.h"

namespace airplay {

// "info", "crit", "info+5" or "45"; -1 for anything else.
LogLevel LUStringToLevel(std::string_view text);

// The nearest named level, with the distance from it.
std::string _LULevelToString(LogLevel level);

}  // namespace airplay

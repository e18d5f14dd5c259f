#pragma once

// The ORVIK_ environment variables; docs/settings.md lists them. Read settings while the program starts:
// a malformed value ends the process with status 1 and a line that names the variable, never its value.

#include <cstdint>
#include <string>
#include <string_view>

#include "utility/bytes.h"

namespace orvik {

// `fallback` when the variable is not set. Set but empty gives the empty text.
std::string TextSetting(const char* name, std::string_view fallback = {});

// A decimal number in [min, max]; `fallback` when the variable is not set or empty.
int64_t NumberSetting(const char* name, int64_t fallback, int64_t min, int64_t max);

// Pairs of hex digits; no bytes when the variable is not set or empty.
Bytes HexSetting(const char* name);

// For checks of the caller's own:  RejectSetting("ORVIK_X", "four decimal digits");
[[noreturn]] void RejectSetting(const char* name, std::string_view expected);

}  // namespace orvik

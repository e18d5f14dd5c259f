#pragma once

#include <span>
#include <string>
#include <string_view>

#include "airplay/support/base/status.h"

namespace airplay {

// The reason phrase of an HTTP status, else the status's name, else the system's text for it.
std::string DebugGetErrorString(OSStatus status);

// The same, cut to fit `buffer` and terminated.
const char* DebugGetErrorString(OSStatus status, std::span<char> buffer);

// Enumerates the statuses that have a name; kRangeErr past the last.
OSStatus DebugGetNextError(size_t index, OSStatus& status);

// Empty for an unknown code.
std::string_view HTTPGetReasonPhrase(int statusCode);

}  // namespace airplay

#pragma once

namespace orvik::roon {

// The result of every RAAT function: 0, one of the generic failures, or a code from a module's range.
using RC__Status = int;

inline constexpr RC__Status RC__STATUS_SUCCESS = 0;
inline constexpr RC__Status RC__STATUS_UNEXPECTED_ERROR = 1;
inline constexpr RC__Status RC__STATUS_OUT_OF_MEMORY = 2;
inline constexpr RC__Status RC__STATUS_NOT_IMPLEMENTED = 3;
inline constexpr RC__Status RC__STATUS_NOT_SUPPORTED = 4;
inline constexpr RC__Status RC__STATUS_INVALID_ARGUMENT = 5;
inline constexpr RC__Status RC__STATUS_CANCELED = 6;
inline constexpr RC__Status RC__STATUS_NOT_FOUND = 7;

using RC__StatusNamer = const char* (*)(RC__Status);

// From any thread. A function that is already registered keeps its first range.
void RC__status_register(RC__Status lowest, RC__Status highest, RC__StatusNamer namer);

// A status without a name is a programming error, and stops the program.
const char* RC__status_to_string(RC__Status status);
[[noreturn]] void RC__status_unknown(RC__Status status);

}  // namespace orvik::roon

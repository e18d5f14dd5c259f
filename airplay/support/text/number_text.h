#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "airplay/support/base/status.h"

namespace airplay {

// "0x" and "0b" override `base` (0, 2, 8, 10 or 16). Stops at the first stray character; overflow wraps.
int32_t TextToInt32(std::string_view text, int base);

// The system's conversion with automatic base. Returns its errno.
int strtoi(const char* text, char** end, int* value);

// "x.y.z" and x * 10000 + y * 100 + z. A part out of range gives 0.
uint32_t TextToSourceVersion(std::string_view text);
std::string SourceVersionToCString(uint32_t version);

// "1.2.3b4" gives 0x01236004.
OSStatus TextToNumVersion(std::string_view text, uint32_t& version);

// Blanks stand for missing characters and zero bytes.
std::string FourCharCodeToCString(uint32_t code);
uint32_t TextToFourCharCode(std::string_view text);

// The numbers of the set bits, such as "0,1,3".
std::string BitListString_Make(uint32_t mask);
OSStatus BitListString_Parse(std::string_view text, uint32_t& mask);

}  // namespace airplay

#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "utility/bytes.h"

namespace orvik {

// RFC 4648's standard alphabet, padded.
std::string Base64Encode(ByteView bytes);

// Padding is optional. Any character outside the alphabet, white space too, fails the text.
std::optional<Bytes> Base64Decode(std::string_view text);

// The six bits that a character stands for, for decoders with other rules about what surrounds them.
std::optional<uint8_t> Base64DigitValue(char digit);

}  // namespace orvik

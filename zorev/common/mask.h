#pragma once

// What stands for a secret in log lines and debug dumps.

#include <string>
#include <string_view>

#include "zorev/common/json.h"

namespace quarn {

// The secret's length in bytes, in decimal.
std::string mask(std::string_view secret);

// "Name: value" with the value masked. A line without a colon is masked whole.
std::string maskHeaderLine(std::string_view line);

// A URL without the parts that can grant access: its user and password, and its query, where a stream's
// signature is.
std::string maskUrl(std::string_view url);

// The compact text of `value` with every credential, token, header value and request parameter in it masked,
// at any depth.
std::string maskedDump(const Json& value);

// The same for text that should be JSON. Text that is not is masked whole.
std::string maskJsonText(std::string_view text);

}  // namespace quarn

#pragma once

#include <string>
#include <string_view>

namespace orvik {

// What a log or dump shows in place of a password, token or key: one asterisk for each byte.
inline std::string MaskSecret(std::string_view secret) { return std::string(secret.size(), '*'); }

}  // namespace orvik

#pragma once

#include <string>
#include <string_view>

namespace orvik {

// What a log or dump shows in place of a password, token or key: one asterisk for each byte.
inline std::string MaskSecret(std::string_view secret) { return std::string(secret.size(), '*'); }

// A URL without the parts that can grant access: its user and password, and its query, where a stream's
// signature or token is. `mask` gives what stands for each of them.
std::string MaskUrl(std::string_view url, std::string (*mask)(std::string_view) = MaskSecret);

}  // namespace orvik

#pragma once

// Unix-domain sockets by path. A path that begins with "@" is an abstract name. A path of 108 bytes or
// more is refused. On failure the descriptor is empty and errno says why.

#include <optional>
#include <string_view>

#include "utility/unique_fd.h"

namespace orvik {

// `type` is SOCK_STREAM or SOCK_DGRAM, optionally with SOCK_NONBLOCK.
UniqueFd BindUnix(std::string_view path, int type);
UniqueFd ConnectUnix(std::string_view path, int type);

inline bool IsAbstractSocketPath(std::string_view path) { return path.starts_with('@'); }

// The path of a "unix://" URI.
std::optional<std::string_view> UnixUriPath(std::string_view uri);

}  // namespace orvik

#include "utility/unix_socket.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <cstddef>

namespace orvik {
namespace {

template <typename Attach>
UniqueFd OpenUnix(std::string_view path, int type, Attach attach) {
  sockaddr_un address{.sun_family = AF_UNIX};
  if (path.empty() || path.size() >= sizeof address.sun_path) {
    errno = path.empty() ? EINVAL : ENAMETOOLONG;
    return {};
  }
  path.copy(address.sun_path, path.size());
  if (IsAbstractSocketPath(path)) address.sun_path[0] = '\0';
  const socklen_t length = offsetof(sockaddr_un, sun_path) + path.size();

  UniqueFd fd(socket(AF_UNIX, type | SOCK_CLOEXEC, 0));
  if (!fd || attach(fd.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0) return {};
  return fd;
}

}  // namespace

UniqueFd BindUnix(std::string_view path, int type) { return OpenUnix(path, type, bind); }

UniqueFd ConnectUnix(std::string_view path, int type) { return OpenUnix(path, type, connect); }

std::optional<std::string_view> UnixUriPath(std::string_view uri) {
  constexpr std::string_view kScheme = "unix://";
  if (!uri.starts_with(kScheme)) return std::nullopt;
  return uri.substr(kScheme.size());
}

}  // namespace orvik

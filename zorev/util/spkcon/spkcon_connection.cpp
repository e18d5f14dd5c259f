#include "zorev/util/spkcon/spkcon_connection.h"

#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "zorev/common/log.h"

namespace quarn {
namespace {

constexpr size_t kReadSize = 2048;

}  // namespace

std::optional<sockaddr_un> unixSocketAddress(std::string_view path) {
  sockaddr_un address{.sun_family = AF_UNIX};
  if (path.size() >= sizeof address.sun_path) return std::nullopt;
  path.copy(address.sun_path, path.size());
  return address;
}

SpkconConnection::ReadResult SpkconConnection::readSocketPacket() {
  std::array<uint8_t, kReadSize> buffer;
  const ssize_t count = TEMP_FAILURE_RETRY(recv(fd(), buffer.data(), buffer.size(), 0));
  const int error = count < 0 ? errno : 0;
  QUARN_LOG_DEBUG("recv size : {}", count);
  if (count <= 0) return {.count = count, .error = error};
  return {.count = count, .texts = parser_.parsePacket(std::span(buffer).first(static_cast<size_t>(count)))};
}

void SpkconConnection::writeSocketPacket(std::string_view text) {
  const auto frame = SpkconPacket::createPacket(text);
  if (!frame) {
    QUARN_LOG_ERROR("packet too long for a frame, dropped. size={}", text.size());
    return;
  }
  for (orvik::ByteView rest = *frame; !rest.empty();) {
    const ssize_t count = TEMP_FAILURE_RETRY(send(fd(), rest.data(), rest.size(), MSG_NOSIGNAL));
    const int error = errno;
    QUARN_LOG_DEBUG("send size : {}", count);
    if (count < 0) {
      QUARN_LOG_ERROR("socket write error. fd={} errorno={} error={}", fd(), error, std::strerror(error));
      return;
    }
    if (count == 0) {
      QUARN_LOG_ERROR("socket write error. send_size = 0");
      return;
    }
    rest = rest.subspan(static_cast<size_t>(count));
  }
}

void SpkconConnection::shutdown() { ::shutdown(fd(), SHUT_RDWR); }

}  // namespace quarn

#pragma once

// The module "SocketManager": owns all 32 sockets of the client, and its pump is the one place where the
// client waits. When the device changes from one kind of network to another, every open socket reads as
// ended and fails to write, so that its owner reconnects.

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "spotify/core/core.h"
#include "spotify/core/fixed_text.h"
#include "spotify/core/sp_platform.h"

namespace orvik::spotify {

struct ManagedSocket;

// Ends the TLS session, if any, and closes the socket.
void sockmgr_close(ManagedSocket* socket);

// The deleter of SocketPtr.
struct SocketCloser {
  void operator()(ManagedSocket* socket) const { sockmgr_close(socket); }
};
// An open socket. It must not outlive the context, which holds for any member of a module's record.
using SocketPtr = std::unique_ptr<ManagedSocket, SocketCloser>;

// Why a socket failed.
struct SocketErrorInfo {
  int code = 0;
  const char* source = "";
  FixedText<129> tls_text;
};

// Results of a read, besides a count; 0 means that nothing is there yet. A failed write is kErrFailed.
inline constexpr int kSocketEndOfStream = -1;
inline constexpr int kSocketReadError = -2;

int sockmgr_init(CoreModule& module);
int sockmgr_shutdown(CoreModule& module);

// These three return null on failure. Port 0 listens on a free port, which is written back.
SocketPtr sockmgr_listen(uint16_t& port);
SocketPtr sockmgr_accept(ManagedSocket& listener, SpSocketAddress& peer);
SocketPtr sockmgr_udp(const SpSocketAddress& multicast_group, uint16_t port);

// Looks the host up and starts to connect; the socket becomes writable once connected. Returns 0, an error,
// or kSpApiTryAgain, after which it is called again with the same `socket`.
int sockmgr_connect(std::string_view host, uint16_t port, SocketPtr& socket);
// The same, and with `use_tls` also the handshake: call it on each pump while it returns kSpApiTryAgain.
int sockmgr_connect_step(std::string_view host, uint16_t port, bool use_tls, SocketPtr& socket);
int sockmgr_tls_handshake(ManagedSocket& socket);

// Through TLS when the socket has a session.
int sockmgr_read(ManagedSocket& socket, std::span<uint8_t> buffer);
int sockmgr_write(ManagedSocket& socket, std::span<const uint8_t> data);
// The sender's address is valid until the socket's next read.
int sockmgr_read_from(ManagedSocket& socket, std::span<uint8_t> buffer, const SpNativeAddress** sender);
int sockmgr_write_to(ManagedSocket& socket, std::span<const uint8_t> data, const SpNativeAddress* address);

// False for no socket.
bool sockmgr_is_readable(const ManagedSocket* socket);
bool sockmgr_is_writable(const ManagedSocket* socket);
int sockmgr_os_error(const ManagedSocket& socket);
SocketErrorInfo sockmgr_error_info(const ManagedSocket& socket);

void sockmgr_set_multicast_interface(ManagedSocket& socket, const SpSocketAddress& address);
// Returns how many it filled in.
size_t sockmgr_local_addresses(std::span<SpSocketAddress> addresses);
// Valid until the next call.
const SpNativeAddress* sockmgr_address(const SpSocketAddress& address);

}  // namespace orvik::spotify

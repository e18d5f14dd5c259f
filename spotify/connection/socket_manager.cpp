#include "spotify/connection/socket_manager.h"

#include <string>

#include "spotify/core/api_callbacks.h"
#include "spotify/core/connection_status.h"
#include "spotify/core/log.h"
#include "spotify/core/timer.h"
#include "utility/once_per_interval.h"

namespace orvik::spotify {

// An entry of the manager's table.
struct ManagedSocket {
  SpSocketHandle* handle = nullptr;  // Null while the entry is free.
  bool disconnected = false;         // The network changed under it.
  int pool = 0;
};

namespace {

constexpr int kListenBacklog = 32;
constexpr size_t kMaxHostNameSize = 128;
constexpr int32_t kOn = 1;
constexpr int32_t kMulticastTtl = 255;

// The module's record.
struct SocketManager {
  SecondTicker write_notification;
  ConnectionStatus status = 0;
  std::array<ManagedSocket, kSpSocketCount> sockets;
};

ManagedSocket* FindFreeEntry() {
  auto* manager = core_find<SocketManager>();
  for (size_t index = 0; manager && index < manager->sockets.size(); ++index) {
    ManagedSocket& entry = manager->sockets[index];
    if (!entry.handle) return &(entry = {.pool = index < kSpFirstPoolSize ? 0 : 1});
  }
  return nullptr;
}

int Create(const char* purpose, kSpSocketFamily family, kSpSocketKind kind, SocketPtr& out) {
  ManagedSocket* entry = FindFreeEntry();
  if (!entry) return kSpApiFailed;
  SpSocketHandle* handle = nullptr;
  if (const int result = cb_socket_create(family, kind, entry->pool, &handle); result != 0) {
    SP_LOG(kLogError, "%s socket_create ret: %d", purpose, result);
    return result;
  }
  entry->handle = handle;
  out.reset(entry);
  return 0;
}

int SetOption(ManagedSocket& socket, kSpSocket option, const void* value) {
  const int result = cb_socket_set_option(socket.handle, option, value);
  return result == kSpApiNotSupported ? 0 : result;
}

bool SetUdpOption(ManagedSocket& socket, const char* name, kSpSocket option, const void* value) {
  if (SetOption(socket, option, value) == 0) return true;
  SP_LOG(kLogError, "Error setting %s on socket, error: %d", name, sockmgr_os_error(socket));
  return false;
}

// Closes the socket when a step of setting it up has failed. Passes the step's result on.
int CloseOnFailure(SocketPtr& socket, const char* step, int result) {
  if (result != 0) {
    SP_LOG(kLogError, "%s ret: %d, closing socket", step, result);
    socket.reset();
  }
  return result;
}

int ReadResult(int result, size_t count) {
  if (result == 0) return static_cast<int>(count);
  if (result == kSpApiEndOfStream) return kSocketEndOfStream;
  SP_LOG(kLogError, "socket_read ret: %d", result);
  return kSocketReadError;
}

int WriteResult(int result, size_t count) {
  if (result != 0) return kErrFailed;
  if (count > 0 && core_find<SocketManager>()->write_notification.Due(core_now_ms())) {
    cb_connection_notify(kSpConnectionNotifyDataSent);
  }
  return static_cast<int>(count);
}

int sockmgr_pump() { return cb_socket_pump(core_pump_timeout_ms()) == 0 ? 0 : kErrFailed; }

void sockmgr_on_event(SocketManager& manager, const CoreEvent& event) {
  if (event.kind != CoreEventKind::CONNECTION_STATE_CHANGED) return;
  const uint8_t before = connstat_connectivity(std::exchange(manager.status, event.value));
  const uint8_t now = connstat_connectivity(manager.status);
  if (!connstat_has_connectivity(before) || !connstat_has_connectivity(now) || before == now) return;
  SP_LOG(kLogDebug,
         "Connectivity went from one type to another (%d -> %d), populating disconnected sockets array",
         before, now);
  for (ManagedSocket& socket : manager.sockets) socket.disconnected = socket.handle != nullptr;
}

}  // namespace

int sockmgr_init(CoreModule& module) {
  auto* manager = core_new<SocketManager>();
  if (!manager) return kErrNoMemory;
  module.pump = sockmgr_pump;
  module.on_event = [manager](const CoreEvent& event) { sockmgr_on_event(*manager, event); };
  return 0;
}

// Every socket is closed by its owner, and all owners are destroyed before the manager.
int sockmgr_shutdown(CoreModule&) { return 0; }

void sockmgr_close(ManagedSocket* socket) {
  if (socket->handle->tls) cb_tls_close(socket->handle);
  if (const int result = cb_socket_close(std::exchange(socket->handle, nullptr)); result != 0) {
    SP_LOG(kLogError, "socket_close ret: %d", result);
  }
}

SocketPtr sockmgr_listen(uint16_t& port) {
  SocketPtr socket;
  const auto check = [&socket](const char* step, int result) { CloseOnFailure(socket, step, result); };
  Create("listen", kSpSocketIpv4, kSpSocketStream, socket);
  if (socket) check("listen socket_set_option", SetOption(*socket, kSpSocketNonBlocking, &kOn));
  // The port must be free again at once after a logout, while the last clients are still in TIME_WAIT.
  if (socket) check("listen socket_set_option", SetOption(*socket, kSpSocketReuseAddr, &kOn));
  if (socket) check("listen socket_bind", cb_socket_bind(socket->handle, &port));
  if (socket) check("listen socket_listen", cb_socket_listen(socket->handle, kListenBacklog));
  return socket;
}

SocketPtr sockmgr_accept(ManagedSocket& listener, SpSocketAddress& peer) {
  ManagedSocket* entry = FindFreeEntry();
  if (!entry) return nullptr;
  SpSocketHandle* handle = nullptr;
  if (const int result = cb_socket_accept(listener.handle, entry->pool, &handle, &peer); result != 0) {
    static OncePerInterval complaints;  // Out of descriptors, a peer can make it happen on every pump.
    if (complaints.Take()) SP_LOG(kLogError, "socket_accept ret: %d", result);
    return nullptr;
  }
  entry->handle = handle;
  SocketPtr socket(entry);
  if (const int result = SetOption(*socket, kSpSocketNonBlocking, &kOn); result != 0) {
    SP_LOG(kLogError, "socket_set_option ret: %d", result);
    return nullptr;
  }
  return socket;
}

SocketPtr sockmgr_udp(const SpSocketAddress& multicast_group, uint16_t port) {
  SocketPtr socket;
  if (Create("udp", multicast_group.kind, kSpSocketDatagram, socket) != 0) return nullptr;
  if (!SetUdpOption(*socket, "kSpSocketReuseAddr", kSpSocketReuseAddr, &kOn)) return nullptr;
  SetUdpOption(*socket, "kSpSocketReusePort", kSpSocketReusePort, &kOn);
  const bool ready = CloseOnFailure(socket, "udp socket_bind", cb_socket_bind(socket->handle, &port)) == 0 &&
                     SetUdpOption(*socket, "kSpSocketMulticastTTL", kSpSocketMulticastTTL, &kMulticastTtl) &&
                     SetUdpOption(*socket, "kSpSocketMulticastLoop", kSpSocketMulticastLoop, &kOn) &&
                     SetUdpOption(*socket, "kSpSocketMembership", kSpSocketMembership, &multicast_group) &&
                     SetUdpOption(*socket, "kSpSocketNonBlocking", kSpSocketNonBlocking, &kOn);
  return ready ? std::move(socket) : nullptr;
}

int sockmgr_connect(std::string_view host, uint16_t port, SocketPtr& socket) {
  if (!cb_has_socket_hal()) return kSpApiNotSupported;
  if (!cb_has_dns_hal()) {
    SP_LOG(kLogError, "DNS callback not set");
    return kSpApiNotSupported;
  }
  if (host.size() >= kMaxHostNameSize) {
    SP_LOG(kLogError, "Requested hostname:'%.*s' is longer than %zu", SP_TEXT_ARGS(host), kMaxHostNameSize);
    return kSpApiNotSupported;
  }

  SpSocketAddress address{.port = port};
  if (const int result = cb_dns_lookup(std::string(host).c_str(), &address); result != 0) {
    if (result != kSpApiTryAgain) SP_LOG(kLogError, "DNS lookup returned %d", result);
    return result;
  }
  if (!socket) {
    if (const int result = Create("connect", address.kind, kSpSocketStream, socket)) return result;
    const int result = SetOption(*socket, kSpSocketNonBlocking, &kOn);
    if (result != 0) return CloseOnFailure(socket, "connect socket_set_option", result);
  }

  const int result = cb_socket_connect(socket->handle, address);
  SP_LOG(kLogDebug, "cb_socket_connect() = %d", result);
  if (result != kSpApiTryAgain) return CloseOnFailure(socket, "connect socket_connect", result);
  SP_LOG(kLogDebug, "connect socket_connect try again, returning");
  return result;
}

int sockmgr_connect_step(std::string_view host, uint16_t port, bool use_tls, SocketPtr& socket) {
  if (socket && socket->handle->tls) {
    const bool ready = sockmgr_is_readable(socket.get()) || sockmgr_is_writable(socket.get());
    return ready ? sockmgr_tls_handshake(*socket) : kSpApiTryAgain;
  }
  // A socket without its session is one whose connect said "try again"; it must not pass for a secure one.
  if (socket && !use_tls) return 0;
  if (const int result = sockmgr_connect(host, port, socket); result != 0 || !use_tls) return result;
  const int result = cb_tls_create(socket->handle, std::string(host).c_str());
  return result == 0 ? kSpApiTryAgain : result;
}

int sockmgr_tls_handshake(ManagedSocket& socket) { return cb_tls_handshake(socket.handle); }

int sockmgr_read(ManagedSocket& socket, std::span<uint8_t> buffer) {
  if (socket.disconnected) {
    SP_LOG(kLogDebug, "Returning EOF on disconnected socket");
    return kSocketEndOfStream;
  }
  size_t count = 0;
  const int result = (socket.handle->tls ? cb_tls_read : cb_socket_read)(socket.handle, buffer, &count);
  return ReadResult(result, count);
}

int sockmgr_write(ManagedSocket& socket, std::span<const uint8_t> data) {
  if (socket.disconnected) {
    SP_LOG(kLogError, "Returning error on disconnected socket");
    return kErrFailed;
  }
  size_t count = 0;
  const int result = (socket.handle->tls ? cb_tls_write : cb_socket_write)(socket.handle, data, &count);
  return WriteResult(result, count);
}

int sockmgr_read_from(ManagedSocket& socket, std::span<uint8_t> buffer, const SpNativeAddress** sender) {
  size_t count = 0;
  const int result = cb_socket_read_from(socket.handle, buffer, sender, &count);
  return ReadResult(result, count);
}

int sockmgr_write_to(ManagedSocket& socket, std::span<const uint8_t> data, const SpNativeAddress* address) {
  size_t count = 0;
  const int result = cb_socket_write_to(socket.handle, data, address, &count);
  return WriteResult(result, count);
}

bool sockmgr_is_readable(const ManagedSocket* socket) {
  return socket && (socket->disconnected || cb_socket_readable(socket->handle) > 0);
}

bool sockmgr_is_writable(const ManagedSocket* socket) {
  return socket && (socket->disconnected || cb_socket_writable(socket->handle) > 0);
}

int sockmgr_os_error(const ManagedSocket& socket) { return cb_socket_error(socket.handle); }

SocketErrorInfo sockmgr_error_info(const ManagedSocket& socket) {
  const int os_error = sockmgr_os_error(socket);
  if (os_error != 0 || !socket.handle->tls) {
    SP_LOG(kLogError, "Socket reporting error");
    return {.code = os_error, .source = "SOCKET-MANAGER"};
  }
  char text[128] = "";
  SocketErrorInfo info{.code = cb_tls_error_text(socket.handle, text), .source = "TLS-INTERNAL"};
  info.tls_text = text;
  return info;
}

void sockmgr_set_multicast_interface(ManagedSocket& socket, const SpSocketAddress& address) {
  SetOption(socket, kSpSocketMulticastInterface, &address);
}

size_t sockmgr_local_addresses(std::span<SpSocketAddress> addresses) {
  return cb_socket_local_addresses(addresses);
}

const SpNativeAddress* sockmgr_address(const SpSocketAddress& address) { return cb_socket_address(address); }

}  // namespace orvik::spotify

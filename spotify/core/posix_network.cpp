#include "spotify/core/posix_network.h"

#include <fcntl.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <span>

#include "spotify/core/errors.h"
#include "spotify/core/log.h"
#include "spotify/core/posix_address.h"
#include "spotify/core/posix_system.h"
#include "utility/once_per_interval.h"
#include "utility/unique_fd.h"

namespace orvik::spotify {
namespace {

// A socket's error after select has reported an exceptional condition.
constexpr int kExceptionalCondition = 9999;

// A slot of the pool; in use while it has a descriptor.
struct SocketEntry {
  SpSocketHandle handle;
  UniqueFd fd;
  bool readable = false;
  bool writable = false;
  int error = 0;
  kSpSocketFamily family = kSpSocketIpv4;
  kSpSocketKind kind = kSpSocketStream;
  SpNativeAddress sender;
};

// The sockets, and the result of the last posix_socket_address.
struct SocketPool {
  std::array<SocketEntry, kSpSocketCount> entries;
  SpNativeAddress converted_address;
};

SocketPool& Pool() {
  static SocketPool pool;
  return pool;
}

SocketEntry& EntryOf(SpSocketHandle* socket) { return *static_cast<SocketEntry*>(socket->entry); }
int OsFamily(kSpSocketFamily family) { return family == kSpSocketIpv4 ? AF_INET : AF_INET6; }

// Keeps errno for the socket's owner.
int Fail(SocketEntry& entry) {
  entry.error = errno;
  return kSpApiFailed;
}

int FailAndLog(SocketEntry& entry, const char* operation) {
  const int result = Fail(entry);
  SP_LOG(kLogError, "Socket %s error: %d", operation, entry.error);
  return result;
}

SocketEntry* FindFreeEntry(int pool) {
  const std::span<SocketEntry> all(Pool().entries);
  for (SocketEntry& entry : pool == 0 ? all.first(kSpFirstPoolSize) : all.subspan(kSpFirstPoolSize)) {
    if (!entry.fd) return &entry;
  }
  static OncePerInterval complaints;  // An accept can run into this on every pump.
  if (complaints.Take()) SP_LOG(kLogError, "No free sockets available");
  return nullptr;
}

// Takes a new descriptor into `entry`, unless there is none or select could not watch it.
bool Adopt(SocketEntry& entry, int descriptor, kSpSocketFamily family, kSpSocketKind kind) {
  UniqueFd fd(descriptor);
  if (descriptor >= FD_SETSIZE) errno = EMFILE;
  if (descriptor < 0 || descriptor >= FD_SETSIZE) return false;
  entry = {.handle = {.entry = &entry}, .fd = std::move(fd), .family = family, .kind = kind};
  return true;
}

int posix_socket_create(kSpSocketFamily family, kSpSocketKind kind, int pool, SpSocketHandle** out, void*) {
  if (family > kSpSocketIpv6) return kSpApiNotSupported;
  if (!SP_ASSERT_AS(kind <= kSpSocketDatagram, "sock_type != -1")) return kSpApiNotSupported;
  if (!SP_ASSERT_AS(out, "sock != NULL")) return kSpApiFailed;
  SP_LOG(kLogInfo, "Creating IPv%d socket (domain %d)", family == kSpSocketIpv4 ? 4 : 6, OsFamily(family));

  SocketEntry* entry = FindFreeEntry(pool);
  if (!entry) return kSpApiFailed;
  const int type = kind == kSpSocketStream ? SOCK_STREAM : SOCK_DGRAM;
  if (!Adopt(*entry, socket(OsFamily(family), type | SOCK_CLOEXEC, 0), family, kind)) {
    SP_LOG(kLogError, "Unable to create socket, error:%d", errno);
    return kSpApiFailed;
  }
  *out = &entry->handle;
  return 0;
}

bool hal_set_nonblocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Joins the group on each local IPv4 address. Left to the kernel, the interface would be the one that routes
// to the group, and a link without a default route has none. False when no join succeeded, with errno set.
bool JoinOnEachInterface(int fd, const SpSocketAddress& group) {
  bool joined = false;
  errno = ENODEV;
  for (const LocalInterface& interface : ListLocalInterfaces()) {
    const ip_mreq request{.imr_multiaddr = Ipv4Of(group), .imr_interface = Ipv4Of(interface.address)};
    joined |= setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request) == 0;
  }
  return joined;
}

// None when the option is not supported.
std::optional<bool> ApplyOption(int fd, kSpSocket option, const void* value) {
  const auto set = [fd](int level, int name, auto setting) {
    return setsockopt(fd, level, name, &setting, sizeof setting) == 0;
  };
  const auto* number = static_cast<const int32_t*>(value);
  const auto* address = static_cast<const SpSocketAddress*>(value);
  switch (option) {
    case kSpSocketNonBlocking:
      return hal_set_nonblocking(fd);
    case kSpSocketReuseAddr:
      return set(SOL_SOCKET, SO_REUSEADDR, *number);
    case kSpSocketReusePort:
      return set(SOL_SOCKET, SO_REUSEPORT, *number);
    case kSpSocketMulticastTTL:
      return set(IPPROTO_IP, IP_MULTICAST_TTL, static_cast<uint8_t>(*number));
    case kSpSocketMulticastLoop:
      return set(IPPROTO_IP, IP_MULTICAST_LOOP, static_cast<uint8_t>(*number));
    case kSpSocketMembership:
      if (address->kind != kSpSocketIpv4) break;
      return JoinOnEachInterface(fd, *address);
    case kSpSocketMulticastInterface:
      if (address->kind != kSpSocketIpv4) break;
      return set(IPPROTO_IP, IP_MULTICAST_IF, Ipv4Of(*address));
  }
  return std::nullopt;
}

int posix_socket_set_option(SpSocketHandle* socket, kSpSocket option, const void* value, void*) {
  if (!socket) return 0;
  SocketEntry& entry = EntryOf(socket);
  const std::optional<bool> applied = ApplyOption(entry.fd.get(), option, value);
  if (!applied) return kSpApiNotSupported;
  if (*applied) return 0;
  const int result = Fail(entry);
  SP_LOG(kLogError, "Unable to set option:%u error:%s(%d)", option, std::strerror(entry.error), entry.error);
  return result;
}

int posix_socket_close(SpSocketHandle* socket, void*) {
  SocketEntry& entry = EntryOf(socket);
  return !entry.fd || close(entry.fd.release()) == 0 ? 0 : FailAndLog(entry, "close");
}

int posix_socket_bind(SpSocketHandle* socket, uint16_t* port, void*) {
  SocketEntry& entry = EntryOf(socket);
  SP_ASSERT(port);
  SpNativeAddress address = ToNative({.kind = entry.family, .port = port ? *port : uint16_t{0}});
  if (bind(entry.fd.get(), address.get(), address.length) != 0) return FailAndLog(entry, "bind");
  if (entry.kind != kSpSocketStream || !port) return 0;
  if (getsockname(entry.fd.get(), address.get(), &address.length) != 0)
    return FailAndLog(entry, "getsockname");
  *port = FromNative(*address.get())->port;
  return 0;
}

int posix_socket_listen(SpSocketHandle* socket, int backlog, void*) {
  SocketEntry& entry = EntryOf(socket);
  return listen(entry.fd.get(), backlog) == 0 ? 0 : Fail(entry);
}

int posix_socket_connect(SpSocketHandle* socket, const SpSocketAddress* address, void*) {
  SocketEntry& entry = EntryOf(socket);
  const SpSocketAddress peer{entry.family, address->address, address->port};
  SP_LOG(kLogInfo, "connect(%d %s%s%d)", OsFamily(peer.kind), AddressText(peer).c_str(),
         peer.kind == kSpSocketIpv4 ? ":" : " port ", peer.port);
  const SpNativeAddress native = ToNative(peer);
  if (connect(entry.fd.get(), native.get(), native.length) == 0 || errno == EINPROGRESS) return 0;
  return FailAndLog(entry, "connection");
}

int posix_socket_accept(SpSocketHandle* socket, int pool, SpSocketHandle** out, SpSocketAddress* peer,
                        void*) {
  SocketEntry& listener = EntryOf(socket);
  SocketEntry* entry = listener.readable ? FindFreeEntry(pool) : nullptr;
  if (!entry) return kSpApiFailed;
  // Also after a failure: the connection may have been withdrawn, and select knows if another waits.
  listener.readable = false;
  SpNativeAddress from;
  const int fd = accept4(listener.fd.get(), from.get(), &from.length, SOCK_CLOEXEC);
  if (!Adopt(*entry, fd, listener.family, listener.kind)) {
    // A peer can make this happen as often as it likes.
    static OncePerInterval complaints;
    const int result = Fail(listener);
    if (complaints.Take()) SP_LOG(kLogError, "Socket accept error: %d", listener.error);
    return result;
  }
  if (out) *out = &entry->handle;
  if (peer) *peer = FromNative(*from.get()).value_or(SpSocketAddress{});
  return 0;
}

// Turns the outcome of a transfer into a hook result. `ready` is the flag that a would-block clears.
int Transferred(SocketEntry& entry, ssize_t result, bool& ready, size_t* count) {
  *count = std::max<ssize_t>(result, 0);
  if (result >= 0) return 0;
  if (errno != EAGAIN) return Fail(entry);
  ready = false;
  return 0;
}

int Receive(SocketEntry& entry, std::span<uint8_t> buffer, size_t* count, LogLevel error_level) {
  entry.sender.length = sizeof entry.sender.storage;
  const ssize_t received =
      recvfrom(entry.fd.get(), buffer.data(), buffer.size(), 0, entry.sender.get(), &entry.sender.length);
  const int result = Transferred(entry, received, entry.readable, count);
  if (result != 0) {
    SP_LOG(error_level, "recv(%d, %p, %zu) = -1 (errno %d: %s)", entry.fd.get(),
           static_cast<void*>(buffer.data()), buffer.size(), entry.error, std::strerror(entry.error));
  }
  return received == 0 && !buffer.empty() ? kSpApiEndOfStream : result;
}

int posix_socket_read(SpSocketHandle* socket, uint8_t* buffer, size_t size, size_t* count, void*) {
  return Receive(EntryOf(socket), {buffer, size}, count, kLogTrace);
}

int posix_socket_read_from(SpSocketHandle* socket, uint8_t* buffer, size_t size,
                           const SpNativeAddress** sender, size_t* count, void*) {
  *sender = &EntryOf(socket).sender;
  return Receive(EntryOf(socket), {buffer, size}, count, kLogError);
}

int posix_socket_write(SpSocketHandle* socket, const uint8_t* data, size_t length, size_t* count, void*) {
  SocketEntry& entry = EntryOf(socket);
  return Transferred(entry, send(entry.fd.get(), data, length, MSG_NOSIGNAL), entry.writable, count);
}

int posix_socket_write_to(SpSocketHandle* socket, const uint8_t* data, size_t length,
                          const SpNativeAddress* address, size_t* count, void*) {
  if (!address) return kSpApiFailed;
  SocketEntry& entry = EntryOf(socket);
  const ssize_t sent = sendto(entry.fd.get(), data, length, 0, address->get(), address->length);
  return Transferred(entry, sent, entry.writable, count);
}

int posix_socket_error(SpSocketHandle* socket, void*) { return EntryOf(socket).error; }
int posix_socket_readable(SpSocketHandle* socket, void*) { return EntryOf(socket).readable; }
int posix_socket_writable(SpSocketHandle* socket, void*) { return EntryOf(socket).writable; }

const SpNativeAddress* posix_socket_address(const SpSocketAddress* address, void*) {
  if (!SP_ASSERT_AS(address, "addr")) return nullptr;
  if (!SP_ASSERT_AS(address->kind == kSpSocketIpv4, "!\"Not supported\"")) return nullptr;
  return &(Pool().converted_address = ToNative(*address));
}

int posix_socket_pump(int timeout_ms, void*) {
  fd_set to_read{}, to_write{}, exceptional{};
  int descriptor_count = 0;
  for (const SocketEntry& entry : Pool().entries) {
    if (!entry.fd) continue;
    if (!entry.readable) FD_SET(entry.fd.get(), &to_read);
    if (!entry.writable) FD_SET(entry.fd.get(), &to_write);
    FD_SET(entry.fd.get(), &exceptional);
    descriptor_count = std::max(descriptor_count, entry.fd.get() + 1);
  }

  // Without a socket this just sleeps, which still paces the integration's loop.
  timeval timeout{.tv_sec = timeout_ms / 1000, .tv_usec = timeout_ms % 1000 * 1000};
  if (select(descriptor_count, &to_read, &to_write, &exceptional, &timeout) < 0) {
    const int error = errno;
    SP_LOG(kLogError, "select error: %d -> %s", error, std::strerror(error));
    if (error == EINTR) return 0;
    posix_sleep_ms(timeout_ms);
    return kSpApiFailed;
  }

  for (SocketEntry& entry : Pool().entries) {
    if (!entry.fd) continue;
    if (FD_ISSET(entry.fd.get(), &exceptional)) entry.error = kExceptionalCondition;
    if (FD_ISSET(entry.fd.get(), &to_read)) entry.readable = true;
    if (FD_ISSET(entry.fd.get(), &to_write)) entry.writable = true;
  }
  return 0;
}

constexpr SpSocketHALCallbacks kSocketHal{
    .create = posix_socket_create,
    .set_option = posix_socket_set_option,
    .close = posix_socket_close,
    .bind = posix_socket_bind,
    .listen = posix_socket_listen,
    .connect = posix_socket_connect,
    .accept = posix_socket_accept,
    .read = posix_socket_read,
    .write = posix_socket_write,
    .read_from = posix_socket_read_from,
    .write_to = posix_socket_write_to,
    .error = posix_socket_error,
    .readable = posix_socket_readable,
    .writable = posix_socket_writable,
    .local_addresses = hal_get_local_ipv4_addresses,
    .address = posix_socket_address,
    .pump = posix_socket_pump,
};

}  // namespace

int posix_network_start() {
  Pool() = {};
  return 0;
}

int posix_network_stop() { return 0; }

const SpSocketHALCallbacks& posix_default_socket_hal() { return kSocketHal; }

void* posix_default_socket_context() { return &Pool(); }

}  // namespace orvik::spotify

#pragma once

// The hooks through which the client reaches the network. They never block (the name look-up aside) and
// return 0 or one of the kSpApi codes of errors.h; a transfer that would block is 0 with a count of 0.

#include <array>
#include <cstddef>
#include <cstdint>

namespace orvik::spotify {

enum kSpSocketFamily : uint32_t { kSpSocketIpv4 = 0, kSpSocketIpv6 = 1 };
enum kSpSocketKind : uint32_t { kSpSocketStream = 0, kSpSocketDatagram = 1 };

// The value of an option is an int32_t, except that the last two take an SpSocketAddress.
enum kSpSocket : uint32_t {
  kSpSocketNonBlocking = 0,
  kSpSocketReuseAddr = 1,
  kSpSocketReusePort = 2,
  kSpSocketMulticastTTL = 3,
  kSpSocketMulticastLoop = 4,
  kSpSocketMembership = 5,
  kSpSocketMulticastInterface = 6,
};

// Pool 0 serves the client's first sockets, pool 1 the rest.
inline constexpr size_t kSpSocketCount = 32;
inline constexpr size_t kSpFirstPoolSize = 4;

// The address is in network byte order (IPv4 in the first four bytes), the port in host order.
struct SpSocketAddress {
  kSpSocketFamily kind = kSpSocketIpv4;
  std::array<uint8_t, 16> address{};
  uint16_t port = 0;
};

// An address in the socket layer's own form, which the client only passes back to it.
struct SpNativeAddress;

// A socket: the socket layer's record of it, and the TLS layer's while it has a session.
struct SpSocketHandle {
  void* entry = nullptr;
  void* tls = nullptr;
};

// Looks a host name up. Leaves the port alone.
struct SpDnsHALCallbacks {
  int (*dns_lookup_callback)(const char* host_name, SpSocketAddress* address, void* context) = nullptr;
};

// The socket layer. `pump` waits for activity and decides what `readable` and `writable` answer.
struct SpSocketHALCallbacks {
  using Socket = SpSocketHandle*;

  int (*create)(kSpSocketFamily family, kSpSocketKind kind, int pool, Socket* out, void* context) = nullptr;
  int (*set_option)(Socket, kSpSocket option, const void* value, void* context) = nullptr;
  int (*close)(Socket, void* context) = nullptr;
  int (*bind)(Socket, uint16_t* port, void* context) = nullptr;
  int (*listen)(Socket, int backlog, void* context) = nullptr;
  int (*connect)(Socket, const SpSocketAddress* address, void* context) = nullptr;
  // `peer` receives the address that the connection came from.
  int (*accept)(Socket, int pool, Socket* out, SpSocketAddress* peer, void* context) = nullptr;
  int (*read)(Socket, uint8_t* buffer, size_t size, size_t* count, void* context) = nullptr;
  int (*write)(Socket, const uint8_t* data, size_t length, size_t* count, void* context) = nullptr;
  int (*read_from)(Socket, uint8_t* buffer, size_t size, const SpNativeAddress** sender, size_t* count,
                   void* context) = nullptr;
  int (*write_to)(Socket, const uint8_t* data, size_t length, const SpNativeAddress* address, size_t* count,
                  void* context) = nullptr;
  int (*error)(Socket, void* context) = nullptr;
  int (*readable)(Socket, void* context) = nullptr;
  int (*writable)(Socket, void* context) = nullptr;
  void (*local_addresses)(SpSocketAddress* addresses, size_t* count, void* context) = nullptr;
  const SpNativeAddress* (*address)(const SpSocketAddress* address, void* context) = nullptr;
  int (*pump)(int timeout_ms, void* context) = nullptr;
};

// The TLS layer: client sessions over connected sockets.
struct SpTLSCallbacks {
  using Socket = SpSocketHandle*;

  int (*init)(void* context) = nullptr;
  int (*deinit)(void* context) = nullptr;
  int (*create)(Socket, const char* host_name, void* context) = nullptr;
  int (*handshake)(Socket, void* context) = nullptr;
  int (*read)(Socket, uint8_t* buffer, size_t size, size_t* count, void* context) = nullptr;
  int (*write)(Socket, const uint8_t* data, size_t length, size_t* count, void* context) = nullptr;
  void (*close)(Socket, void* context) = nullptr;
  int (*error_text)(Socket, char* buffer, size_t size, void* context) = nullptr;
};

}  // namespace orvik::spotify

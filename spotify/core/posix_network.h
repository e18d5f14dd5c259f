#pragma once

// The built-in socket layer and name look-up, for Linux.
//
// Readiness is a level: one `select` in the pump sets a socket's flags, and only a transfer that would block,
// or an accept, clears them. The pool of 32 sockets is process-wide and belongs to the client's thread.

#include "spotify/core/sp_platform.h"

namespace orvik::spotify {

// Start empties the pool. Neither can fail on this platform.
int posix_network_start();
int posix_network_stop();

const SpSocketHALCallbacks& posix_default_socket_hal();
void* posix_default_socket_context();

// Blocks, and takes the first result only.
int posix_dns_lookup(const char* host_name, SpSocketAddress* address, void* context);
inline SpDnsHALCallbacks posix_default_dns() { return {posix_dns_lookup}; }
inline void* posix_default_dns_context() { return nullptr; }

// The IPv4 addresses of the interfaces that are up, running and not loopback. `count` comes in as the
// capacity.
void hal_get_local_ipv4_addresses(SpSocketAddress* addresses, size_t* count, void* context);

}  // namespace orvik::spotify

#pragma once

// The TLS layer, on Mbed TLS. Every session checks the server's chain against the added roots, and its name.
// Sessions use the built-in socket layer directly, whichever one is registered.

#include <cstdint>
#include <span>

#include "spotify/core/sp_error.h"

namespace orvik::spotify {

// Registers the layer as the client's TLS hooks.
kSpError tls_register();

// Roots stay through any number of initialisations. The bytes are DER, or PEM with its terminating zero.
// A failure gives kSpErrorBadArgument and Mbed TLS's code.
kSpError tls_add_ca_root(std::span<const uint8_t> bytes, int* code_out);
// Returns 0 or Mbed TLS's code.
int tls_add_ca_root_text(const char* pem);
kSpError tls_free_ca_roots();

}  // namespace orvik::spotify

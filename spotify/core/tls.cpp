#include "spotify/core/tls.h"

#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>
#include <mbedtls/error.h>
#include <mbedtls/ssl.h>

#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include "spotify/core/api_callbacks.h"
#include "spotify/core/errors.h"
#include "spotify/core/log.h"
#include "spotify/core/mbedtls_object.h"
#include "spotify/core/posix_network.h"
#include "spotify/core/posix_system.h"

namespace orvik::spotify {
namespace {

constexpr size_t kEntropyThreshold = 32;

using Session = MbedTlsObject<mbedtls_ssl_context, mbedtls_ssl_init, mbedtls_ssl_free>;
using Chain = MbedTlsObject<mbedtls_x509_crt, mbedtls_x509_crt_init, mbedtls_x509_crt_free>;

// What all sessions share, from tls_init to tls_deinit.
struct SharedSetup {
  MbedTlsObject<mbedtls_entropy_context, mbedtls_entropy_init, mbedtls_entropy_free> entropy;
  MbedTlsObject<mbedtls_ctr_drbg_context, mbedtls_ctr_drbg_init, mbedtls_ctr_drbg_free> generator;
  MbedTlsObject<mbedtls_ssl_config, mbedtls_ssl_config_init, mbedtls_ssl_config_free> config;
};

// The layer's state; it belongs to the client's thread.
struct TlsData {
  std::optional<Chain> roots;
  std::unique_ptr<SharedSetup> setup;
  int last_error = 0;
} tls_data;

mbedtls_x509_crt* Roots() { return (tls_data.roots ? *tls_data.roots : tls_data.roots.emplace()).get(); }
mbedtls_ssl_context* SessionOf(SpSocketHandle* socket) { return static_cast<Session*>(socket->tls)->get(); }
bool WouldBlock(int code) { return code == MBEDTLS_ERR_SSL_WANT_READ || code == MBEDTLS_ERR_SSL_WANT_WRITE; }

int Fail(int code) {
  tls_data.last_error = code;
  return kSpApiFailed;
}

int FailAndLog(const char* what, int code) {
  SP_LOG(kLogError, "%s %d", what, code);
  return Fail(code);
}

int ToMbedTlsResult(int result, size_t count, int would_block) {
  if (result == kSpApiEndOfStream) return MBEDTLS_ERR_SSL_CONN_EOF;
  if (result != 0) return result;
  return count == 0 ? would_block : static_cast<int>(count);
}

int tls_socket_send(void* socket, const unsigned char* data, size_t length) {
  size_t count = 0;
  const int result = posix_default_socket_hal().write(static_cast<SpSocketHandle*>(socket), data, length,
                                                      &count, posix_default_socket_context());
  return ToMbedTlsResult(result, count, MBEDTLS_ERR_SSL_WANT_WRITE);
}

int tls_socket_recv(void* socket, unsigned char* buffer, size_t size) {
  size_t count = 0;
  const int result = posix_default_socket_hal().read(static_cast<SpSocketHandle*>(socket), buffer, size,
                                                     &count, posix_default_socket_context());
  return ToMbedTlsResult(result, count, MBEDTLS_ERR_SSL_WANT_READ);
}

int entropy_poll_impl(void*, unsigned char* buffer, size_t length, size_t* length_out) {
  const bool filled = posix_random_bytes({buffer, length});
  *length_out = filled ? length : 0;
  return filled ? 0 : MBEDTLS_ERR_ENTROPY_SOURCE_FAILED;
}

void ssl_debug(void*, int, const char* file, int line, const char* text) {
  SP_LOG(kLogDebug, "SSL_DEBUG [%s:%d] %s", file, line, text);
}

int tls_init(void*) {
  auto setup = std::make_unique<SharedSetup>();
  mbedtls_ssl_config* config = setup->config.get();
  if (const int code = mbedtls_entropy_add_source(setup->entropy.get(), entropy_poll_impl, nullptr,
                                                  kEntropyThreshold, MBEDTLS_ENTROPY_SOURCE_STRONG)) {
    return FailAndLog("mbedtls_entropy_add_source", code);
  }
  if (const int code = mbedtls_ctr_drbg_seed(setup->generator.get(), mbedtls_entropy_func,
                                             setup->entropy.get(), nullptr, 0)) {
    return FailAndLog("mbedtls_ctr_drbg_seed() =", code);
  }
  if (const int code = mbedtls_ssl_config_defaults(
          config, MBEDTLS_SSL_IS_CLIENT, MBEDTLS_SSL_TRANSPORT_STREAM, MBEDTLS_SSL_PRESET_DEFAULT)) {
    return FailAndLog("mbedtls_ssl_config_defaults() =", code);
  }
  mbedtls_ssl_conf_authmode(config, MBEDTLS_SSL_VERIFY_REQUIRED);
  mbedtls_ssl_conf_ca_chain(config, Roots(), nullptr);
  mbedtls_ssl_conf_rng(config, mbedtls_ctr_drbg_random, setup->generator.get());
  mbedtls_ssl_conf_dbg(config, ssl_debug, nullptr);
  tls_data.setup = std::move(setup);
  return 0;
}

int tls_deinit(void*) {
  tls_data.setup.reset();
  return 0;
}

int tls_create(SpSocketHandle* socket, const char* host_name, void*) {
  if (!tls_data.setup) return kSpApiFailed;
  auto session = std::make_unique<Session>();
  if (const int code = mbedtls_ssl_setup(session->get(), tls_data.setup->config.get())) {
    return FailAndLog("mbedtls_ssl_setup() =", code);
  }
  if (const int code = mbedtls_ssl_set_hostname(session->get(), host_name)) {
    return FailAndLog("mbedtls_ssl_set_hostname() =", code);
  }
  mbedtls_ssl_set_bio(session->get(), socket, tls_socket_send, tls_socket_recv, nullptr);
  socket->tls = session.release();
  return 0;
}

int tls_handshake(SpSocketHandle* socket, void*) {
  const int code = mbedtls_ssl_handshake(SessionOf(socket));
  if (code == 0) return 0;
  if (WouldBlock(code)) return kSpApiTryAgain;
  char text[128];
  mbedtls_strerror(code, text, sizeof text);
  SP_LOG(kLogError, "mbedtls_ssl_handshake error: (%d) %s", code, text);
  return Fail(code);
}

int tls_read(SpSocketHandle* socket, uint8_t* buffer, size_t size, size_t* count, void*) {
  const int code = mbedtls_ssl_read(SessionOf(socket), buffer, size);
  *count = code > 0 ? code : 0;
  if (code == 0 || code == MBEDTLS_ERR_SSL_PEER_CLOSE_NOTIFY) return kSpApiEndOfStream;
  return code > 0 || WouldBlock(code) ? 0 : Fail(code);
}

int tls_write(SpSocketHandle* socket, const uint8_t* data, size_t length, size_t* count, void*) {
  const int code = mbedtls_ssl_write(SessionOf(socket), data, length);
  *count = code > 0 ? code : 0;
  return code > 0 || WouldBlock(code) ? 0 : Fail(code);
}

void tls_close(SpSocketHandle* socket, void*) {
  const std::unique_ptr<Session> session(static_cast<Session*>(std::exchange(socket->tls, nullptr)));
  if (session) mbedtls_ssl_close_notify(session->get());
}

int tls_error_text(SpSocketHandle*, char* buffer, size_t size, void*) {
  mbedtls_strerror(tls_data.last_error, buffer, size);
  return tls_data.last_error;
}

constexpr SpTLSCallbacks tls_callbacks{tls_init, tls_deinit, tls_create, tls_handshake,
                                       tls_read, tls_write,  tls_close,  tls_error_text};

}  // namespace

kSpError tls_register() { return cb_register_tls(&tls_callbacks, nullptr); }

kSpError tls_add_ca_root(std::span<const uint8_t> bytes, int* code_out) {
  const int code = mbedtls_x509_crt_parse(Roots(), bytes.data(), bytes.size());
  if (code_out) *code_out = code;
  if (code == 0) return kSpErrorOk;
  SP_LOG(kLogError, "SpTLSAddCARootCert length=%zu, ret=%d", bytes.size(), code);
  return kSpErrorBadArgument;
}

int tls_add_ca_root_text(const char* pem) {
  const int code =
      mbedtls_x509_crt_parse(Roots(), reinterpret_cast<const uint8_t*>(pem), std::strlen(pem) + 1);
  if (code != 0) FailAndLog("mbedtls_x509_crt_parse", code);
  return code;
}

kSpError tls_free_ca_roots() {
  if (!tls_data.roots) return kSpErrorNotInitialised;
  tls_data.roots.reset();
  return kSpErrorOk;
}

}  // namespace orvik::spotify

// spotify-tls-probe HOST PORT [ROOTS.pem]: fetches "/" through the client's own sockets and TLS layer and
// prints the reply. Ends with 0 when the server closed the connection in good order.

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "spotify/connection/socket_manager.h"
#include "spotify/core/api_callbacks.h"
#include "spotify/core/posix_network.h"
#include "spotify/core/tls.h"
#include "utility/file.h"

namespace orvik::spotify {
namespace {

// The same table goes to core_init and core_shutdown, so both work on the same modules.
constexpr CoreModuleDef kModules[] = {{sockmgr_init, sockmgr_shutdown, "SocketManager"}};

bool Fetch(const char* host, uint16_t port) {
  SocketPtr socket;
  int result = 0;
  while ((result = sockmgr_connect_step(host, port, true, socket)) == kSpApiTryAgain) core_run();
  // HTTP/1.0 without keep-alive makes the server close after its reply, which is what ends the
  // read loop below.
  if (result != 0 || sockmgr_write(*socket, AsBytes("GET / HTTP/1.0\r\n\r\n")) <= 0) return false;
  uint8_t buffer[256];
  // Zero means nothing has arrived yet, so the core gets a turn; a negative result ends the loop,
  // and only kSocketEndOfStream counts as success.
  while ((result = sockmgr_read(*socket, buffer)) >= 0) {
    std::fwrite(buffer, 1, result, stdout);
    if (result == 0) core_run();
  }
  return result == kSocketEndOfStream;
}

}  // namespace
}  // namespace orvik::spotify

int main(int argc, char** argv) {
  using namespace orvik::spotify;
  if (argc < 3) return EXIT_FAILURE;
  // The callback tables are locals of main, so they last until after core_shutdown. They are
  // registered before core_init and the first connection step.
  const SpDebugCallbacks debug{[](const char* line, void*) { std::fprintf(stderr, "%s\n", line); }};
  const SpDnsHALCallbacks dns = posix_default_dns();
  cb_register_debug(&debug, nullptr);
  cb_register_dns(&dns, posix_default_dns_context());
  cb_register_socket_hal(&posix_default_socket_hal(), posix_default_socket_context());
  if (argc > 3) tls_add_ca_root_text(orvik::ReadFile(argv[3]).value().c_str());
  tls_register();
  cb_tls_init();

  // Working memory for the core, declared here so that it outlives core_shutdown.
  std::vector<std::byte> block(65536);
  core_init(block, kModules);
  const bool fetched = Fetch(argv[1], std::atoi(argv[2]));
  core_shutdown(kModules);
  return fetched ? EXIT_SUCCESS : EXIT_FAILURE;
}

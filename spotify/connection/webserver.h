#pragma once

// The module "WebServer": a minimal HTTP server for the ZeroConf endpoint. It starts on WEBSERVER_START and
// announces itself with WEBSERVER_STARTED. It serves one connection at a time, gives it 500 ms from its
// accept, waiting included, and answers it once. At most eight wait, two of them from one host.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "spotify/core/core.h"

namespace orvik::spotify {

// The value of ZEROCONF_START and WEBSERVER_START: the first port to try, and how many to try.
constexpr uint32_t PackPortRange(uint16_t port, uint16_t range) { return uint32_t{port} << 16 | range; }

// A whole request. The views are valid until the handler returns.
struct WebRequest {
  std::string_view url;
  bool is_post = false;
  std::string_view content;  // The query of a GET, the body of a POST.
};

// A handler's answer; the server adds the headers.
struct WebAnswer {
  int http_status = 200;
  std::string json;
};

// No answer makes the server send 500.
using WebHandler = std::function<std::optional<WebAnswer>(const WebRequest& request)>;

int webserver_module_init(CoreModule& module);
int webserver_module_shutdown(CoreModule& module);

// Serves `path` and everything below it, and from now on reports faulty requests to `on_error`, which may be
// empty. Returns 0, or kErrFailed without a server or when four paths are bound.
int webserver_bind(WebServer* server, std::string_view path, WebHandler handler, TimerStepCallback on_error);
int webserver_unbind(WebServer* server, std::string_view path);
uint16_t webserver_port(const WebServer* server);

}  // namespace orvik::spotify

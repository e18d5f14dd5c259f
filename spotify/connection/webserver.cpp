#include "spotify/connection/webserver.h"

#include <algorithm>
#include <deque>

#include "spotify/connection/http_request.h"
#include "spotify/connection/socket_manager.h"
#include "spotify/core/connection_status.h"
#include "spotify/core/log.h"
#include "spotify/core/posix_address.h"
#include "spotify/core/timer.h"
#include "utility/bytes.h"
#include "utility/once_per_interval.h"

#define WEB_LOG(level, ...) SP_LOG_TO(trace_obj_zc, level, __VA_ARGS__)

namespace orvik::spotify {
namespace {

constexpr size_t kBufferSize = 3072 + 1536 + 450;
constexpr size_t kMaxQueuedClients = 8;
// So that one host cannot fill the queue ahead of everybody else.
constexpr size_t kMaxQueuedClientsPerAddress = 2;
// Counted from the accept, so that a client's wait in the queue is part of it.
constexpr uint64_t kClientDeadlineMs = 500;
// After a failed accept, for which the connection stays in the backlog.
constexpr uint64_t kAcceptPauseMs = 100;

// Of an answer without a body.
struct HttpStatus {
  int code;
  const char* reason;
};
constexpr HttpStatus kBadRequest{400, "Bad Request"};
constexpr HttpStatus kNotFound{404, "Not found"};
constexpr HttpStatus kRequestTimeout{408, "Request Timeout"};
constexpr HttpStatus kInternalError{500, "Internal Server Error"};

// A path and who serves it; free without a handler.
struct WebBinding {
  std::string path;
  WebHandler handler;
};

// A connection that waits its turn.
struct QueuedClient {
  SocketPtr socket;
  SpSocketAddress peer;
  uint64_t deadline_ms = 0;
};

// The connection being served.
struct WebClient {
  SocketPtr socket;
  uint64_t deadline_ms = 0;
  size_t received = 0;
  HttpRequestHead head;
  bool answered = false;
};

}  // namespace

// The listener, the clients that wait their turn, and the buffer that the one being served is read into.
struct WebServer {
  uint16_t base_port = 0;
  uint16_t port_range = 0;
  uint16_t port = 0;
  SocketPtr listener;
  uint64_t accept_paused_until_ms = 0;
  std::deque<QueuedClient> queue;
  OncePerInterval refusals;  // A host can make them as often as it likes.
  WebClient client;
  std::array<WebBinding, 4> bindings;
  TimerStepCallback on_error;
  std::array<uint8_t, kBufferSize> buffer;
};

namespace {

// The module's record.
struct WebServerModule {
  bool wanted = false;  // WEBSERVER_START has come.
  bool started = false;
  ConnectionStatus status = 0;
  SecondTicker ticker;
  WebServer server;
};

void webserver_close(WebServer& server) {
  server.client = {};
  server.queue.clear();
  server.listener.reset();
}

// Keeps the old port number when no port is free.
bool webserver_listen(WebServer& server) {
  webserver_close(server);
  const int tries = server.base_port == 0 ? 1 : std::max<int>(server.port_range, 1);
  const int last_port = std::min(server.base_port + tries - 1, int{UINT16_MAX});
  for (int candidate = server.base_port; candidate <= last_port && !server.listener; ++candidate) {
    auto port = static_cast<uint16_t>(candidate);
    server.listener = sockmgr_listen(port);
    if (server.listener) server.port = port;
  }
  return server.listener != nullptr;
}

void ReportError(const WebServer& server, std::string_view name) {
  if (server.on_error) server.on_error(name, true, true, {});
}

bool Write(WebClient& client, std::string_view text) {
  return sockmgr_write(*client.socket, AsBytes(text)) == static_cast<int>(text.size());
}

void AnswerEmpty(WebClient& client, HttpStatus status) {
  Write(client,
        StringPrintf("HTTP/1.1 %d %s\r\nServer: Orvik\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
                     status.code, status.reason));
}

void AnswerAndClose(WebClient& client, HttpStatus status) {
  AnswerEmpty(client, status);
  client = {};
}

void AnswerJson(WebClient& client, const WebAnswer& answer) {
  const std::string header = StringPrintf(
      "HTTP/1.1 %d %s\r\nServer: Orvik\r\nContent-Type: application/json\r\nContent-Length: %zu\r\n"
      "Connection: close\r\n\r\n",
      answer.http_status, answer.http_status / 100 == 2 ? "OK" : "Error", answer.json.size());
  if (!Write(client, header)) {
    WEB_LOG(kLogError, "request failed, unable to write headers");
  } else if (!Write(client, answer.json)) {
    WEB_LOG(kLogError, "request failed, unable to write response");
  } else {
    WEB_LOG(kLogDebug, "server request served - %d", answer.http_status);
    WEB_LOG(kLogDebug, "  %s", header.c_str());
    WEB_LOG(kLogDebug, "  %s", answer.json.empty() ? "<no reply>" : answer.json.c_str());
  }
}

const WebBinding* FindBinding(const WebServer& server, std::string_view url) {
  for (const WebBinding& binding : server.bindings) {
    if (!binding.handler || !url.starts_with(binding.path)) continue;
    if (url.size() == binding.path.size() || url[binding.path.size()] == '/') return &binding;
  }
  return nullptr;
}

void Dispatch(WebServer& server, const WebRequest& request) {
  const WebBinding* binding = FindBinding(server, request.url);
  if (!binding) {
    WEB_LOG(kLogError, "request failed - %d %s", kNotFound.code, kNotFound.reason);
    if (request.is_post) ReportError(server, "webserver_unknown_path");
    return AnswerAndClose(server.client, kNotFound);
  }
  WEB_LOG(kLogDebug, "binding found for \"%s\"", binding->path.c_str());
  server.client.answered = true;
  if (const auto answer = binding->handler(request)) {
    WEB_LOG(kLogDebug, "request successful");
    AnswerJson(server.client, *answer);
  } else {
    WEB_LOG(kLogError, "request failure %d", kErrFailed);
    AnswerEmpty(server.client, kInternalError);
  }
}

void Reject(WebServer& server, std::string_view error_name) {
  ReportError(server, error_name);
  AnswerAndClose(server.client, kBadRequest);
}

void HandleReceived(WebServer& server) {
  using enum HttpRequestHead::Status;
  const std::string_view text = AsText(ByteView(server.buffer).first(server.client.received));
  HttpRequestHead& head = server.client.head;
  if (head.status == kIncomplete) head = ParseHttpRequestHead(text, server.buffer.size());
  switch (head.status) {
    case kIncomplete:
      return;
    case kBadRequestLine:
      return Reject(server, "webserver_parse_failure");
    case kBadContentLength:
      return Reject(server, "webserver_invalid_header");
    case kUnknownMethod:
      return Reject(server, "webserver_unknown_method");
    case kOk:
      break;
  }
  if (!head.is_post) return Dispatch(server, {head.url, false, head.query});

  const std::string_view body = text.substr(head.size, head.content_length);
  // The body carries credentials, so only its length is logged.
  WEB_LOG(kLogDebug, "post data: %zu bytes", body.size());
  if (body.size() == head.content_length) return Dispatch(server, {head.url, true, body});
  WEB_LOG(kLogDebug, "Wait for more data");
}

// An answered client is left to close first, which keeps TIME_WAIT on its side; what it still sends is
// dropped.
void ServeClient(WebServer& server) {
  WebClient& client = server.client;
  if (core_now_ms() > client.deadline_ms) {
    if (!client.answered) {
      WEB_LOG(kLogError, "request timed out");
      AnswerEmpty(client, kRequestTimeout);
    }
    client = {};
  } else if (!sockmgr_is_writable(client.socket.get()) || sockmgr_os_error(*client.socket) != 0) {
    WEB_LOG(kLogError, "client terminated by error state");
    client = {};
  } else if (sockmgr_is_readable(client.socket.get())) {
    const size_t kept = client.answered ? 0 : client.received;
    const int count = sockmgr_read(*client.socket, MutableByteView(server.buffer).subspan(kept));
    if (count < 0) {
      WEB_LOG(kLogDebug, "client terminated after request");
      client = {};
    } else if (count > 0 && !client.answered) {
      const bool has_head = client.head.status != HttpRequestHead::Status::kIncomplete;
      WEB_LOG(kLogDebug, "Read %d bytes, content_length = %d", count,
              has_head ? static_cast<int>(client.head.content_length) : -1);
      client.received += count;
      HandleReceived(server);
    }
  }
}

bool SameHost(const SpSocketAddress& a, const SpSocketAddress& b) {
  return a.kind == b.kind && a.address == b.address;
}

// Closes, unserved, the queued clients whose time has run out while they waited.
void DropExpired(WebServer& server, uint64_t now) {
  std::erase_if(server.queue, [now](const QueuedClient& queued) {
    if (now <= queued.deadline_ms) return false;
    WEB_LOG(kLogWarning, "client from %s waited out its time, closed unserved",
            AddressText(queued.peer).c_str());
    return true;
  });
}

void AcceptWaiting(WebServer& server, uint64_t now) {
  while (server.queue.size() < kMaxQueuedClients && now >= server.accept_paused_until_ms &&
         sockmgr_is_readable(server.listener.get())) {
    SpSocketAddress peer;
    SocketPtr accepted = sockmgr_accept(*server.listener, peer);
    if (!accepted) {
      // Out of sockets or descriptors. Pausing keeps the pump from spinning on the listener meanwhile.
      server.accept_paused_until_ms = now + kAcceptPauseMs;
      return;
    }
    const auto from_peer = std::ranges::count_if(
        server.queue, [&peer](const QueuedClient& queued) { return SameHost(queued.peer, peer); });
    if (static_cast<size_t>(from_peer) < kMaxQueuedClientsPerAddress) {
      server.queue.push_back({std::move(accepted), peer, now + kClientDeadlineMs});
    } else if (const auto held_back = server.refusals.Take()) {
      WEB_LOG(kLogWarning,
              "client from %s refused, %zu of its connections queued (%llu more refused unlogged)",
              AddressText(peer).c_str(), kMaxQueuedClientsPerAddress,
              static_cast<unsigned long long>(*held_back));
    }
  }
}

void webserver_serve(WebServer& server) {
  const uint64_t now = core_now_ms();
  DropExpired(server, now);
  if (!server.client.socket && !server.queue.empty()) {
    QueuedClient& next = server.queue.front();
    server.client = {.socket = std::move(next.socket), .deadline_ms = next.deadline_ms};
    server.queue.pop_front();
  }
  if (server.client.socket) ServeClient(server);
  // Last, because a socket accepted now has not been through the socket layer's pump yet.
  AcceptWaiting(server, now);
}

void webserver_initialize(WebServerModule& web) {
  WebServer& server = web.server;
  web.started = webserver_listen(server);
  if (web.started) {
    WEB_LOG(kLogDebug, "webserver: service port %d (%d-%d) buffer size %zu", server.port, server.base_port,
            server.base_port + server.port_range, server.buffer.size());
    core_raise_event(CoreEventKind::WEBSERVER_STARTED, &server, server.port);
  } else {
    WEB_LOG(kLogError, "webserver: Unable to create socket");
  }
  WEB_LOG(kLogDebug, "webserver_initialize() = %p", static_cast<void*>(web.started ? &server : nullptr));
}

void webserver_relisten(WebServer& server) {
  if (webserver_listen(server)) core_raise_event(CoreEventKind::WEBSERVER_UPDATED, &server, server.port);
}

int webserver_module_pump(WebServerModule& web) {
  if (web.ticker.Due(core_now_ms()) && web.wanted && !web.server.listener) {
    web.started ? webserver_relisten(web.server) : webserver_initialize(web);
  }
  webserver_serve(web.server);
  return 0;
}

void webserver_module_on_event(WebServerModule& web, const CoreEvent& event) {
  if (event.kind == CoreEventKind::WEBSERVER_START) {
    web.wanted = true;
    web.server.base_port = static_cast<uint16_t>(event.value >> 16);
    web.server.port_range = static_cast<uint16_t>(event.value);
    webserver_initialize(web);
  } else if (event.kind == CoreEventKind::CONNECTION_STATE_CHANGED) {
    const ConnectionStatus before = std::exchange(web.status, static_cast<ConnectionStatus>(event.value));
    if (web.started && connstat_connectivity(before) != connstat_connectivity(web.status)) {
      webserver_relisten(web.server);
    }
  }
}

}  // namespace

int webserver_module_init(CoreModule& module) {
  WEB_LOG(kLogDebug, "Request memory block of %zu KiB for webserver module", sizeof(WebServerModule) / 1024);
  auto* web = core_new<WebServerModule>();
  if (!web) return kErrNoMemory;
  module.pump = [web] { return webserver_module_pump(*web); };
  module.on_event = [web](const CoreEvent& event) { webserver_module_on_event(*web, event); };
  return 0;
}

int webserver_module_shutdown(CoreModule&) {
  webserver_close(core_find<WebServerModule>()->server);
  return 0;
}

int webserver_bind(WebServer* server, std::string_view path, WebHandler handler, TimerStepCallback on_error) {
  if (!server) return kErrFailed;
  for (WebBinding& binding : server->bindings) {
    if (binding.handler) continue;
    binding = {std::string(path), std::move(handler)};
    server->on_error = std::move(on_error);
    WEB_LOG(kLogDebug, "bound path \"%s\"", binding.path.c_str());
    return 0;
  }
  return kErrFailed;
}

int webserver_unbind(WebServer* server, std::string_view path) {
  if (!server) return kErrFailed;
  for (WebBinding& binding : server->bindings) {
    if (!binding.handler || binding.path != path) continue;
    WEB_LOG(kLogDebug, "unbound path \"%s\"", binding.path.c_str());
    binding = {};
    return 0;
  }
  return kErrFailed;
}

uint16_t webserver_port(const WebServer* server) { return server ? server->port : 0; }

}  // namespace orvik::spotify

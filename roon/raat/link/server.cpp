#include "roon/raat/link/server.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "roon/raat/device.h"
#include "roon/raat/link/accepted_client.h"
#include "roon/raat/link/quiet_link.h"
#include "roon/raat/status.h"
#include "roon/runtime/clock.h"
#include "roon/runtime/timer.h"
#include "utility/once_per_interval.h"

namespace orvik::roon {
namespace {

// Each session may hold 16 MiB of script memory and 8 MiB of messages each way, so the board has room for
// only so many. A household has a few controllers.
constexpr int64_t kMostSessions = 8;

// A controller keeps one link to the endpoint. One that has lost its link and connects again may for a while
// have one or two more that the endpoint still holds, until their keepalive time-out ends them. Three hosts
// are needed to take every place.
constexpr size_t kMostLinksPerHost = 3;

// A session told to end gives the script that runs a second and its shutdown handlers five in all, so its
// place is back within about six. One stuck inside a library call would keep the newcomer waiting for longer,
// and every connection behind it.
constexpr std::chrono::seconds kLongestWaitForPlace{8};

// An accepted connection that has no session yet.
struct Newcomer {
  RC__Handle<uv_tcp_t> socket;
  RC__SocketAddress peer;
};

}  // namespace

struct RAAT__Server {
  RAAT__Server(RAAT__Device& device, uv_loop_t* loop)
      : device(device), log(&RAAT__device_get_log(device)), loop(loop) {}

  RAAT__Device& device;
  RAAT__Log* const log;
  uv_loop_t* const loop;
  bool running = false;
  RC__Handle<uv_tcp_t> listener;
  uint16_t port = 0;
  RC__PostQueue posts;
  RC__List<std::shared_ptr<AcceptedClient>> clients;
  // One unit for each session; a client gives its unit back when its session has ended.
  RC__ByteBudget session_places{kMostSessions};
  // A newcomer for whom a quiet link was closed waits until that link's place comes back. Meanwhile the
  // listener takes no other connection.
  std::optional<Newcomer> newcomer;
  RC__Timer newcomer_wait;
  // Out of descriptors or memory, each newcomer fails as the last did.
  OncePerInterval accept_failures;
  // A host at its share of the places may open connections as fast as it likes.
  OncePerInterval host_refusals;
};

namespace {

constexpr int kBacklog = 10;

std::optional<Newcomer> accept_newcomer(RAAT__Server& server) {
  const auto ok = [&](const char* operation, int error) {
    if (error && server.accept_failures.Take())
      RAAT__LOG(server.log, kError, "[server] %s failed: %s", operation, uv_strerror(error));
    return error == 0;
  };
  if (!server.listener) return std::nullopt;
  Newcomer newcomer;
  if (!ok("uv_tcp_init", newcomer.socket.open(nullptr, uv_tcp_init, server.loop))) return std::nullopt;
  const int error = uv_accept(server.listener.stream(), newcomer.socket.stream());
  // Nothing waited.
  if (error == UV_EAGAIN || !ok("uv_accept", error)) return std::nullopt;
  if (!ok("uv_tcp_getpeername", newcomer.peer.read(uv_tcp_getpeername, newcomer.socket.get())))
    return std::nullopt;
  return newcomer;
}

// The connection is closed as it goes.
void refuse(RAAT__Server& server, Newcomer newcomer) {
  RAAT__LOG(server.log, kWarning, "[server] [%s] too many sessions (%lld). closing connection",
            RC__sockaddr_to_string(newcomer.peer).c_str(), static_cast<long long>(kMostSessions));
}

void refuse_from_busy_host(RAAT__Server& server, Newcomer newcomer) {
  const auto held_back = server.host_refusals.Take();
  if (!held_back) return;
  const std::string address = RC__sockaddr_to_string(newcomer.peer);
  if (*held_back == 0) {
    RAAT__LOG(server.log, kWarning, "[server] [%s] too many sessions from one host (%zu). closing connection",
              address.c_str(), kMostLinksPerHost);
  } else {
    RAAT__LOG(server.log, kWarning,
              "[server] [%s] too many sessions from one host (%zu). closing connection, and %llu more since",
              address.c_str(), kMostLinksPerHost, static_cast<unsigned long long>(*held_back));
  }
}

void stop_waiting(RAAT__Server& server) {
  server.newcomer.reset();
  server.newcomer_wait.stop();
}

void on_session_ended(RAAT__Server& server, AcceptedClient& finished);

void admit(RAAT__Server& server, Newcomer newcomer, RC__ByteBudget::Share place) {
  auto client = std::make_shared<AcceptedClient>(server.device, server.posts, std::move(place),
                                                 std::bind_front(on_session_ended, std::ref(server)));
  if (client->start(std::move(newcomer.socket), newcomer.peer, server.accept_failures))
    server.clients.push_back(std::move(client));
}

// Those that are ending count too: until its session has ended, each holds a place.
size_t links_from(const RAAT__Server& server, const std::string& host) {
  size_t count = 0;
  for (const auto& client : server.clients) count += client->host() == host;
  return count;
}

bool host_is_full(const RAAT__Server& server, const Newcomer& newcomer) {
  return links_from(server, newcomer.peer.ip()) >= kMostLinksPerHost;
}

// Among the links of `host`, or of every host when it is none.
bool close_quiet_link(RAAT__Server& server, const std::string* host) {
  std::vector<std::optional<int64_t>> last_frame_ns;
  for (const auto& client : server.clients)
    last_frame_ns.push_back(!host || client->host() == *host ? client->last_frame_ns() : std::nullopt);
  const int64_t now_ns = RC__now_ns();
  const auto chosen = choose_quiet_link(last_frame_ns, now_ns);
  if (!chosen) return false;
  const auto quiet = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::nanoseconds(now_ns - *last_frame_ns[*chosen]));
  AcceptedClient& client = **std::next(server.clients.begin(), *chosen);
  if (host)
    client.close_for_host_newcomer(quiet);
  else
    client.close_for_newcomer(quiet);
  return true;
}

void take_next(RAAT__Server& server);

void wait_for_place(RAAT__Server& server, Newcomer newcomer) {
  server.newcomer = std::move(newcomer);
  server.newcomer_wait.start(server.loop, kLongestWaitForPlace, [&server] {
    Newcomer newcomer = *std::exchange(server.newcomer, std::nullopt);
    stop_waiting(server);
    if (host_is_full(server, newcomer))
      refuse_from_busy_host(server, std::move(newcomer));
    else
      refuse(server, std::move(newcomer));
    take_next(server);
  });
}

// A newcomer from a host that holds its share waits until the link closed for it has ended, so that the host
// never holds more.
void consider(RAAT__Server& server, Newcomer newcomer) {
  if (host_is_full(server, newcomer)) {
    const std::string host = newcomer.peer.ip();
    if (!close_quiet_link(server, &host)) return refuse_from_busy_host(server, std::move(newcomer));
    return wait_for_place(server, std::move(newcomer));
  }
  if (auto place = server.session_places.take(1))
    return admit(server, std::move(newcomer), std::move(*place));
  if (close_quiet_link(server, nullptr)) return wait_for_place(server, std::move(newcomer));
  refuse(server, std::move(newcomer));
}

// What libuv holds back while a newcomer waits.
void take_next(RAAT__Server& server) {
  if (server.newcomer) return;
  if (auto newcomer = accept_newcomer(server)) consider(server, std::move(*newcomer));
}

void on_session_ended(RAAT__Server& server, AcceptedClient& finished) {
  RC__list_remove_by_data(server.clients, &finished, [](const auto& owner) { return owner.get(); });
  if (!server.newcomer || host_is_full(server, *server.newcomer)) return;
  auto place = server.session_places.take(1);
  if (!place) return;
  Newcomer newcomer = std::move(*server.newcomer);
  stop_waiting(server);
  admit(server, std::move(newcomer), std::move(*place));
  take_next(server);
}

void connection_cb(uv_stream_t* listener, int error) {
  RAAT__Server& server = *owner_of<RAAT__Server>(listener);
  if (error != 0) {
    // libuv has already refused what waited, if it could.
    if (server.accept_failures.Take())
      RAAT__LOG(server.log, kError, "[server] uv_accept failed: %s", uv_strerror(error));
    return;
  }
  // Left with libuv, which then stops listening, until the newcomer's wait ends.
  if (server.newcomer) return;
  take_next(server);
}

RC__Status listen_on_new_port(RAAT__Server& server) {
  const auto ok = [&](const char* operation, int error) {
    if (error) RAAT__LOG(server.log, kError, "[server] %s failed: %s", operation, uv_strerror(error));
    return error == 0;
  };
  stop_waiting(server);
  server.listener.close();
  server.port = 0;
  RC__Handle<uv_tcp_t> listener;
  RC__SocketAddress address(in_addr{INADDR_ANY}, 0);
  if (!ok("uv_tcp_init", listener.open(&server, uv_tcp_init, server.loop)))
    return RC__STATUS_UNEXPECTED_ERROR;
  if (!ok("uv_tcp_bind", uv_tcp_bind(listener.get(), address.get(), 0)) ||
      !ok("uv_listen", uv_listen(listener.stream(), kBacklog, connection_cb)) ||
      !ok("uv_tcp_getsockname", address.read(uv_tcp_getsockname, listener.get()))) {
    return RAAT__SERVER_STATUS_NETWORK_ERROR;
  }
  server.listener = std::move(listener);
  server.port = address.port();
  RAAT__LOG(server.log, kInfo, "[server] listening on port %d", server.port);
  return RC__STATUS_SUCCESS;
}

}  // namespace

RC__Status RAAT__server_new(RAAT__Device& device, uv_loop_t* loop, RAAT__ServerPtr& out) {
  RAAT__static_init();
  return RC__object_new<RAAT__Server>(out, device, loop);
}

void RAAT__server_delete(RAAT__Server* server) {
  RAAT__server_stop(*server);
  RC__object_delete(server);
}

RC__Status RAAT__server_start(RAAT__Server& server) {
  if (server.running) return RAAT__SERVER_START_STATUS_ALREADY_RUNNING;
  if (server.posts.open(server.loop) != 0) return RC__STATUS_UNEXPECTED_ERROR;
  const RC__Status status = listen_on_new_port(server);
  server.running = status == RC__STATUS_SUCCESS;
  if (!server.running) server.posts.close();
  return status;
}

RC__Status RAAT__server_rebind(RAAT__Server& server) {
  return server.running ? listen_on_new_port(server) : RAAT__SERVER_REBIND_STATUS_NOT_RUNNING;
}

RC__Status RAAT__server_stop(RAAT__Server& server) {
  if (!std::exchange(server.running, false)) return RAAT__SERVER_STOP_STATUS_NOT_RUNNING;
  // All are told first, so that the sessions end side by side.
  for (const auto& client : server.clients) client->destroy();
  server.clients.clear();
  stop_waiting(server);
  server.listener.close();
  server.posts.close();
  server.port = 0;
  return RC__STATUS_SUCCESS;
}

RC__Status RAAT__server_get_bound_port(const RAAT__Server& server, uint16_t& port) {
  if (server.port == 0) return RAAT__SERVER_GET_BOUND_PORT_STATUS_NOT_STARTED;
  port = server.port;
  return RC__STATUS_SUCCESS;
}

void RAAT__server_post(RAAT__Server& server, std::function<void()> work) {
  server.posts.post(std::move(work));
}

}  // namespace orvik::roon

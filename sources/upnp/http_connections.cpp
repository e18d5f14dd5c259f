#include "sources/upnp/http_connections.h"

#include <libgupnp/gupnp.h>
#include <libsoup/soup.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/random.h>

#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bus/ovdbus.h"
#include "sources/upnp/event_subscriptions.h"
#include "sources/upnp/http_links.h"
#include "sources/upnp/request_line_gate.h"
#include "utility/glib_ptr.h"
#include "utility/glib_source.h"

namespace orvik::upnp {
namespace {

using namespace std::chrono_literals;

// After a failure such as a full descriptor table the connection still waits, and would be retried at once.
constexpr auto kPauseAfterFailure = 1s;
constexpr char kBoundKey[] = "orvik-bound-connections";
// Of the path of the event intake, which stands in for a key: 128 bits.
constexpr size_t kSecretPathBytes = 16;
constexpr char kBodyReadKey[] = "orvik-body-read";
constexpr char kOwnEndKey[] = "orvik-own-end";
constexpr char kOwnEventKey[] = "orvik-own-event";
constexpr std::string_view kBodyTooLong =
    "HTTP/1.1 413 Request Entity Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
constexpr std::string_view kLengthRequired =
    "HTTP/1.1 411 Length Required\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

struct DestroySource {
  void operator()(GSource* source) const {
    g_source_destroy(source);
    g_source_unref(source);
  }
};

// Takes the connections that wait on one of a server's listening sockets. The server's own watch on that
// socket stays attached: this one runs first and leaves it nothing, and if it ever finds nothing it gives up
// for good. Belongs to the main context that it was made on.
class Acceptor {
 public:
  // With a `request_line`, only connections that begin with it are served.
  Acceptor(SoupServer* server, HttpLinks& links, GSocket* listening, std::string_view request_line,
           OwnEnds& own)
      : server_(server),
        links_(links),
        listening_(Retain(listening)),
        context_(g_main_context_get_thread_default()) {
    if (!request_line.empty()) {
      gate_ = std::make_unique<RequestLineGate>(
          std::string(request_line), context_, [this](GSocket* socket) { Serve(socket); }, own);
    }
    // The server's watch would otherwise wait in accept, main loop and all, for the next control point.
    g_socket_set_blocking(listening, FALSE);
    Watch();
  }
  Acceptor(const Acceptor&) = delete;
  Acceptor& operator=(const Acceptor&) = delete;

 private:
  void Watch() {
    source_.reset(g_socket_create_source(listening_.get(), G_IO_IN, nullptr));
    g_source_set_priority(source_.get(), G_PRIORITY_DEFAULT - 1);
    const GSocketSourceFunc ready = [](GSocket*, GIOCondition, gpointer self) -> gboolean {
      return static_cast<Acceptor*>(self)->AcceptOne();
    };
    g_source_set_callback(source_.get(), G_SOURCE_FUNC(ready), this, nullptr);
    g_source_attach(source_.get(), context_);
  }

  // One connection per turn of the loop; the socket stays readable while more wait.
  gboolean AcceptOne() {
    GPtr<GError> error;
    auto socket = Adopt(g_socket_accept(listening_.get(), nullptr, Out(error)));
    if (socket) {
      HandOver(socket.get());
      return G_SOURCE_CONTINUE;  // the server may have gone with this by now
    }
    if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK)) return G_SOURCE_CONTINUE;
    if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CLOSED)) return G_SOURCE_REMOVE;
    ovdbus_log(OVDBUS_ERROR, "Rend: Could not accept an HTTP connection: %s", error->message);
    const auto watch_again = [this] { Watch(); };
    pause_ = RunAfter(kPauseAfterFailure, watch_again, context_);
    return G_SOURCE_REMOVE;
  }

  void HandOver(GSocket* socket) {
    g_socket_set_option(socket, IPPROTO_TCP, TCP_NODELAY, TRUE, nullptr);  // as the server's own accept does
    if (!gate_) {
      Serve(socket);
      return;
    }
    const auto remote = Adopt(g_socket_get_remote_address(socket, nullptr));
    if (!G_IS_INET_SOCKET_ADDRESS(remote.get())) return;
    gate_->Wait(socket, AddressAndPortText(G_INET_SOCKET_ADDRESS(remote.get())));
  }

  // A connection that is refused is closed as its last owner here goes.
  void Serve(GSocket* socket) {
    const auto local = Adopt(g_socket_get_local_address(socket, nullptr));
    const auto remote = Adopt(g_socket_get_remote_address(socket, nullptr));
    if (!local || !G_IS_INET_SOCKET_ADDRESS(remote.get())) return;  // the control point has gone already
    const auto stream = Adopt(g_socket_connection_factory_create_connection(socket));
    if (!links_.Admit(socket, G_IO_STREAM(stream.get()), G_INET_SOCKET_ADDRESS(remote.get()))) return;
    const auto keep = Retain(server_);
    soup_server_accept_iostream(server_, G_IO_STREAM(stream.get()), local.get(), remote.get(), nullptr);
  }

  SoupServer* server_;  // owns this
  HttpLinks& links_;    // outlives this
  std::unique_ptr<RequestLineGate> gate_;
  GPtr<GSocket> listening_;
  GMainContext* context_;
  std::unique_ptr<GSource, DestroySource> source_;
  AttachedSource pause_;
};

// What a server is given here; it lives as long as the server.
struct Bounds {
  Bounds(GMainContext* context, size_t links_per_address, goffset max_body)
      : links(context, kMaxHttpLinks, links_per_address), max_body(max_body) {}

  HttpLinks links;
  const goffset max_body;
  OwnEnds own;  // this process's own connections to the server
  std::vector<std::unique_ptr<Acceptor>> acceptors;
};

Bounds* BoundsOf(SoupServer* server) {
  return static_cast<Bounds*>(g_object_get_data(G_OBJECT(server), kBoundKey));
}

void ForgetOwnEnd(SoupMessage* message, Bounds& bounds) {
  const GPtr<char> end(static_cast<char*>(g_object_steal_data(G_OBJECT(message), kOwnEndKey)));
  if (end) bounds.own.Forget(end.get(), G_OBJECT(message));
}

// Whether `message` is on its way to one of `server`'s own addresses.
bool GoesTo(SoupMessage* message, SoupServer* server) {
  GUri* destination = soup_message_get_uri(message);
  GSList* uris = soup_server_get_uris(server);
  bool found = false;
  for (GSList* item = uris; item && !found; item = item->next) {
    auto* uri = static_cast<GUri*>(item->data);
    found = g_uri_get_port(uri) == g_uri_get_port(destination) &&
            g_strcmp0(g_uri_get_host(uri), g_uri_get_host(destination)) == 0;
  }
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  return found;
}

// The socket is bound here, before it connects, so that its end is known before the server can accept it.
void NoteOwnEnd(SoupMessage* message, GSocketClientEvent event, GIOStream* connection, gpointer server) {
  Bounds* bounds = BoundsOf(static_cast<SoupServer*>(server));
  if (event != G_SOCKET_CLIENT_CONNECTING || !bounds || !G_IS_SOCKET_CONNECTION(connection)) return;
  ForgetOwnEnd(message, *bounds);  // of an earlier try
  // Bound to loopback, a socket could reach nothing else.
  if (!GoesTo(message, static_cast<SoupServer*>(server))) return;
  GSocket* socket = g_socket_connection_get_socket(G_SOCKET_CONNECTION(connection));
  auto local = Adopt(g_socket_get_local_address(socket, nullptr));
  if (!G_IS_INET_SOCKET_ADDRESS(local.get())) return;
  if (g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(local.get())) == 0) {
    const auto any_port = Adopt(g_inet_socket_address_new_from_string("127.0.0.1", 0));
    if (!g_socket_bind(socket, any_port.get(), FALSE, nullptr)) return;
    local = Adopt(g_socket_get_local_address(socket, nullptr));
    if (!G_IS_INET_SOCKET_ADDRESS(local.get())) return;
  }
  std::string end = AddressAndPortText(G_INET_SOCKET_ADDRESS(local.get()));
  g_object_set_data_full(G_OBJECT(message), kOwnEndKey, g_strdup(end.c_str()), g_free);
  bounds->own.Note(std::move(end), G_OBJECT(message));
}

void ForgetOwnEndWhenDone(SoupMessage* message, gpointer server) {
  if (Bounds* bounds = BoundsOf(static_cast<SoupServer*>(server))) ForgetOwnEnd(message, *bounds);
}

// The server keeps a connection open after an answer unless the answer says otherwise, and it never notices
// when the control point closes such a connection.
void CloseAfterAnswer(SoupServer*, SoupServerMessage* message, gpointer bounds) {
  soup_message_headers_replace(soup_server_message_get_response_headers(message), "Connection", "close");
  static_cast<Bounds*>(bounds)->links.RequestRead(message);
}

// A chunked body says its length only as it comes, so it is counted and cut at the bound.
void CountChunk(SoupServerMessage* message, GBytes* chunk, gpointer bounds) {
  // Cut at the first chunk past the bound, the count stays far within a pointer's width.
  const gsize read =
      GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(message), kBodyReadKey)) + g_bytes_get_size(chunk);
  g_object_set_data(G_OBJECT(message), kBodyReadKey, GSIZE_TO_POINTER(read));
  if (read <= static_cast<gsize>(static_cast<Bounds*>(bounds)->max_body)) return;
  g_signal_handlers_disconnect_by_func(message, reinterpret_cast<gpointer>(&CountChunk), bounds);
  static_cast<Bounds*>(bounds)->links.End(message, "request body too long", kBodyTooLong);
}

// The server would read and keep a body whatever its length, and answer only once it had all of it. So a
// request is answered here, and its connection closed, as soon as its body is known to pass the bound: from
// its header when it declares a length, and as its chunks come when it is chunked.
void RefuseLongBody(SoupServerMessage* message, gpointer bounds) {
  SoupMessageHeaders* headers = soup_server_message_get_request_headers(message);
  HttpLinks& links = static_cast<Bounds*>(bounds)->links;
  switch (soup_message_headers_get_encoding(headers)) {
    case SOUP_ENCODING_NONE:
      return;
    case SOUP_ENCODING_CONTENT_LENGTH:
      if (soup_message_headers_get_content_length(headers) <= static_cast<Bounds*>(bounds)->max_body) return;
      links.End(message, "request body too long", kBodyTooLong);
      return;
    case SOUP_ENCODING_CHUNKED:
      g_signal_connect(message, "got-chunk", G_CALLBACK(CountChunk), bounds);
      return;
    default:
      links.End(message, "request body of no declared length", kLengthRequired);
      return;
  }
}

void BoundBody(SoupServer*, SoupServerMessage* message, gpointer bounds) {
  g_signal_connect(message, "got-headers", G_CALLBACK(RefuseLongBody), bounds);
}

void Bound(SoupServer* server, size_t links_per_address, goffset max_body, std::string_view request_line) {
  if (BoundsOf(server)) return;
  auto bounds = std::make_unique<Bounds>(g_main_context_get_thread_default(), links_per_address, max_body);
  g_signal_connect(server, "request-started", G_CALLBACK(BoundBody), bounds.get());
  g_signal_connect(server, "request-read", G_CALLBACK(CloseAfterAnswer), bounds.get());
  GSList* listening = soup_server_get_listeners(server);
  for (GSList* item = listening; item; item = item->next) {
    bounds->acceptors.push_back(
        std::make_unique<Acceptor>(server, bounds->links, G_SOCKET(item->data), request_line, bounds->own));
  }
  g_slist_free(listening);
  g_object_set_data_full(G_OBJECT(server), kBoundKey, bounds.release(),
                         [](gpointer data) { delete static_cast<Bounds*>(data); });
}

std::string SecretPath() {
  std::array<unsigned char, kSecretPathBytes> secret;
  if (getrandom(secret.data(), secret.size(), 0) != static_cast<ssize_t>(secret.size())) return {};
  constexpr char kDigits[] = "0123456789abcdef";
  std::string path = "/";
  for (const unsigned char byte : secret) {
    path += kDigits[byte >> 4];
    path += kDigits[byte & 0xf];
  }
  return path;
}

}  // namespace

void BoundHttpConnections(SoupServer* server) { Bound(server, kMaxHttpLinksPerAddress, kMaxRequestBody, {}); }

std::string BoundEventIntake(SoupServer* server) {
  std::string path = SecretPath();
  if (path.empty()) return path;
  // Every local process shares loopback's address, so its cap would be theirs and GUPnP's alike; the gate
  // keeps out any that does not know the path.
  Bound(server, kMaxHttpLinks, kMaxEventBody, "NOTIFY " + path + " HTTP/1.1\r\n");
  return path;
}

void SendAsOwnEvent(SoupServer* intake, SoupMessage* notify) {
  // A connection that the message found open would tell no end; the intake closes each after its answer.
  soup_message_add_flags(notify, SOUP_MESSAGE_NEW_CONNECTION);
  // A message may be queued again; its ends are noted by one pair of handlers all the same.
  if (g_object_get_data(G_OBJECT(notify), kOwnEventKey)) return;
  g_object_set_data(G_OBJECT(notify), kOwnEventKey, GINT_TO_POINTER(1));
  g_signal_connect_object(notify, "network-event", G_CALLBACK(NoteOwnEnd), intake,
                          static_cast<GConnectFlags>(0));
  g_signal_connect_object(notify, "finished", G_CALLBACK(ForgetOwnEndWhenDone), intake,
                          static_cast<GConnectFlags>(0));
}

void BoundHttpConnectionsOfEveryContext() {
  // rygel keeps its context managers to itself; a hook sees each context before any device on it is
  // announced.
  const GSignalEmissionHook hook = [](GSignalInvocationHint*, guint, const GValue* arguments,
                                      gpointer) -> gboolean {
    GUPnPContext* context = GUPNP_CONTEXT(g_value_get_object(&arguments[1]));
    BoundHttpConnections(gupnp_context_get_server(context));
    BoundEventSubscriptions(context);
    return TRUE;
  };
  g_type_class_ref(GUPNP_TYPE_CONTEXT_MANAGER);
  g_signal_add_emission_hook(g_signal_lookup("context-available", GUPNP_TYPE_CONTEXT_MANAGER), 0, hook,
                             nullptr, nullptr);
}

}  // namespace orvik::upnp

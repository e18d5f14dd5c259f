#include "sources/upnp/event_subscriptions.h"

#include <glib-unix.h>
#include <libgupnp/gupnp.h>
#include <libsoup/soup.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "bus/ovdbus.h"
#include "sources/upnp/address_places.h"
#include "sources/upnp/http_links.h"
#include "utility/glib_ptr.h"
#include "utility/glib_source.h"
#include "utility/once_per_interval.h"

namespace orvik::upnp {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr char kBoundKey[] = "orvik-bound-subscriptions";
constexpr auto kScanPeriod = 1s;
// What GUPnP grants when the subscriber asks for no particular time.
constexpr auto kDefaultTimeout = 30min;
// A subscriber's first event can be sent before the answer to its subscription has been seen here; and a
// dropped subscriber's events are still on their way for a while.
constexpr auto kUnansweredEventLife = 1min;
// Where an event that is not to be sent goes instead: nothing listens there, so it fails at once and holds
// none of the session's connections to the subscriber's host.
constexpr char kNowhere[] = "http://127.0.0.1:9/";

const char* Header(SoupMessageHeaders* headers, const char* name) {
  return soup_message_headers_get_one(headers, name);
}

// Sends the request on a connection of its own, which the server answers and closes; the answer is read
// and dropped.
void AskOwnServer(SoupServer* server, GMainContext* context, const std::string& request) {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends) != 0) return;
  auto theirs = Adopt(g_socket_new_from_fd(ends[1], nullptr));
  if (!theirs) {
    close(ends[0]);
    close(ends[1]);
    return;
  }
  const auto stream = Adopt(g_socket_connection_factory_create_connection(theirs.get()));
  const auto loopback = Adopt(g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4));
  const auto address = Adopt(g_inet_socket_address_new(loopback.get(), 0));
  soup_server_accept_iostream(server, G_IO_STREAM(stream.get()), address.get(), address.get(), nullptr);
  send(ends[0], request.data(), request.size(), MSG_NOSIGNAL);
  const GUnixFDSourceFunc drain = [](int fd, GIOCondition, gpointer) -> gboolean {
    char answer[512];
    const ssize_t read = recv(fd, answer, sizeof(answer), 0);
    return read > 0 || (read < 0 && errno == EAGAIN) ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
  };
  const auto source = Adopt(g_unix_fd_source_new(ends[0], static_cast<GIOCondition>(G_IO_IN | G_IO_HUP)));
  g_source_set_callback(source.get(), G_SOURCE_FUNC(drain), GINT_TO_POINTER(ends[0]),
                        [](gpointer fd) { close(GPOINTER_TO_INT(fd)); });
  g_source_attach(source.get(), context);
}

// The subscriptions of one context. Belongs to the context's main loop.
class Subscriptions {
 public:
  // GUPnP sends events on a session of its own, which it does not show, so every session's events are
  // watched. One for a SID not granted here is kept a minute, in case the answer that grants it is still on
  // its way, and is never dropped from here.
  explicit Subscriptions(GUPnPContext* context)
      : server_(Retain(gupnp_context_get_server(context))),
        host_(HostHeader(context)),
        context_(g_main_context_get_thread_default()) {
    SoupServer* server = server_.get();
    handlers_ = {
        g_signal_connect(server, "request-read", G_CALLBACK(&Subscriptions::OnRead), this),
        g_signal_connect(server, "request-finished", G_CALLBACK(&Subscriptions::OnDone), this),
        g_signal_connect(server, "request-aborted", G_CALLBACK(&Subscriptions::OnDone), this),
    };
    g_type_class_ref(SOUP_TYPE_SESSION);
    queued_ = g_signal_add_emission_hook(g_signal_lookup("request-queued", SOUP_TYPE_SESSION), 0,
                                         &Subscriptions::OnQueued, this, nullptr);
    unqueued_ = g_signal_add_emission_hook(g_signal_lookup("request-unqueued", SOUP_TYPE_SESSION), 0,
                                           &Subscriptions::OnUnqueued, this, nullptr);
    scan_ = RunEvery(
        kScanPeriod, [this] { Scan(Clock::now()); }, context_);
  }
  ~Subscriptions() {
    for (const gulong handler : handlers_) g_signal_handler_disconnect(server_.get(), handler);
    g_signal_remove_emission_hook(g_signal_lookup("request-queued", SOUP_TYPE_SESSION), queued_);
    g_signal_remove_emission_hook(g_signal_lookup("request-unqueued", SOUP_TYPE_SESSION), unqueued_);
  }
  Subscriptions(const Subscriptions&) = delete;
  Subscriptions& operator=(const Subscriptions&) = delete;

 private:
  struct Subscriber {
    std::string address;  // empty until its subscription's answer has been seen
    std::string path;
    Clock::time_point expires;
    std::optional<Clock::time_point> event_since;  // of the oldest event on its way
    std::set<SoupMessage*> events;                 // on their way: between queued and unqueued
    bool failed = false;
    bool dropped = false;  // kept only to turn away the events still on their way
  };

  // Only an event that has no connection yet: one that is being sent is left to its stall timeout.
  static void SendNowhere(SoupMessage* event) {
    if (soup_message_get_connection_id(event) != 0) return;
    static GUri* const nowhere = g_uri_parse(kNowhere, G_URI_FLAGS_NONE, nullptr);
    soup_message_set_uri(event, nowhere);
  }

  // GUPnP answers 400 to a request whose Host is not the context's own address and port.
  static std::string HostHeader(GUPnPContext* context) {
    const std::string ip = gssdp_client_get_host_ip(GSSDP_CLIENT(context));
    const std::string port = std::to_string(gupnp_context_get_port(context));
    return ip.find(':') == std::string::npos ? ip + ":" + port : "[" + ip + "]:" + port;
  }

  static bool IsNew(SoupServerMessage* message) {
    return g_strcmp0(soup_server_message_get_method(message), "SUBSCRIBE") == 0 &&
           !Header(soup_server_message_get_request_headers(message), "SID");
  }

  static std::string Address(SoupServerMessage* message) {
    GSocketAddress* remote = soup_server_message_get_remote_address(message);
    return G_IS_INET_SOCKET_ADDRESS(remote) ? AddressText(G_INET_SOCKET_ADDRESS(remote)) : std::string();
  }

  // Before GUPnP's handler: a new subscription past the caps is refused, as a publisher does whose resources
  // are spent.
  static void OnRead(SoupServer*, SoupServerMessage* message, gpointer data) {
    auto& self = *static_cast<Subscriptions*>(data);
    if (!IsNew(message)) return;
    const std::string address = Address(message);
    if (self.places_.Take(address)) {
      self.reserved_.emplace(message, address);
      return;
    }
    if (const auto held_back = self.refusals_.Take()) {
      ovdbus_log(OVDBUS_WARNING,
                 "Rend: Refused an event subscription from %s: %zu held, %zu of them from there (%llu more "
                 "refused unlogged)",
                 address.c_str(), self.places_.held(), self.places_.HeldBy(address),
                 static_cast<unsigned long long>(*held_back));
    }
    soup_server_message_set_status(message, SOUP_STATUS_SERVICE_UNAVAILABLE, nullptr);
  }

  // GUPnP's handler has run; the subscription stands if it answered with one, whether or not the answer
  // reached the subscriber.
  static void OnDone(SoupServer*, SoupServerMessage* message, gpointer data) {
    auto& self = *static_cast<Subscriptions*>(data);
    const auto reserved = self.reserved_.find(message);
    std::optional<std::string> address;
    if (reserved != self.reserved_.end()) {
      address = reserved->second;
      self.reserved_.erase(reserved);
    }
    const bool granted = soup_server_message_get_status(message) == SOUP_STATUS_OK;
    SoupMessageHeaders* answer = soup_server_message_get_response_headers(message);
    const char* method = soup_server_message_get_method(message);
    const char* sid = g_strcmp0(method, "UNSUBSCRIBE") == 0
                          ? Header(soup_server_message_get_request_headers(message), "SID")
                          : Header(answer, "SID");
    if (address && !(granted && sid)) {
      self.places_.Give(*address);
      return;
    }
    if (!granted || !sid) return;
    if (g_strcmp0(method, "UNSUBSCRIBE") == 0) {
      self.Forget(sid);
      return;
    }
    const char* timeout = Header(answer, "TIMEOUT");
    const auto expires = Clock::now() + SubscriptionTimeout(timeout ? timeout : "").value_or(kDefaultTimeout);
    if (address) {
      Subscriber& subscriber = self.subscribers_[sid];
      subscriber.address = *address;
      subscriber.path = g_uri_get_path(soup_server_message_get_uri(message));
      subscriber.expires = expires;
    } else if (const auto renewed = self.subscribers_.find(sid); renewed != self.subscribers_.end()) {
      renewed->second.expires = expires;
    }
  }

  static const char* EventSid(SoupMessage* message) {
    if (g_strcmp0(soup_message_get_method(message), "NOTIFY") != 0) return nullptr;
    return Header(soup_message_get_request_headers(message), "SID");
  }

  static gboolean OnQueued(GSignalInvocationHint*, guint, const GValue* arguments, gpointer data) {
    auto& self = *static_cast<Subscriptions*>(data);
    auto* message = SOUP_MESSAGE(g_value_get_object(&arguments[1]));
    const char* sid = EventSid(message);
    if (!sid) return TRUE;
    // Without it, an event to a host that never answers waits a minute for its connection and its answer.
    auto* session = SOUP_SESSION(g_value_get_object(&arguments[0]));
    if (soup_session_get_timeout(session) != kEventStallSeconds)
      soup_session_set_timeout(session, kEventStallSeconds);
    auto [entry, made] = self.subscribers_.try_emplace(sid);
    Subscriber& subscriber = entry->second;
    if (made) subscriber.expires = Clock::now() + kUnansweredEventLife;
    if (subscriber.dropped || subscriber.events.size() >= kMaxPendingEvents) {
      subscriber.failed = true;  // dropped by the next scan
      SendNowhere(message);
      return TRUE;
    }
    subscriber.events.insert(message);
    if (!subscriber.event_since) subscriber.event_since = Clock::now();
    return TRUE;
  }

  static gboolean OnUnqueued(GSignalInvocationHint*, guint, const GValue* arguments, gpointer data) {
    auto& self = *static_cast<Subscriptions*>(data);
    auto* message = SOUP_MESSAGE(g_value_get_object(&arguments[1]));
    const char* sid = EventSid(message);
    if (!sid) return TRUE;
    const auto entry = self.subscribers_.find(sid);
    if (entry == self.subscribers_.end()) return TRUE;
    Subscriber& subscriber = entry->second;
    if (subscriber.events.erase(message) == 0) return TRUE;  // one sent nowhere
    if (!SOUP_STATUS_IS_SUCCESSFUL(soup_message_get_status(message))) {
      subscriber.failed = true;  // dropped by the next scan, outside the session's own call
    } else if (subscriber.events.empty()) {
      subscriber.event_since.reset();
    }
    return TRUE;
  }

  void Scan(Clock::time_point now) {
    for (auto subscriber = subscribers_.begin(); subscriber != subscribers_.end();) {
      auto& [sid, state] = *subscriber;
      const bool known = !state.address.empty() && !state.dropped;
      const bool stalled = state.event_since && now - *state.event_since > kEventDeadline;
      if (known && (state.failed || stalled)) {
        Drop(sid, state, state.failed ? "an event failed" : "an event waited too long", now);
      } else if (now >= state.expires && state.events.empty()) {
        if (known) places_.Give(state.address);
        subscriber = subscribers_.erase(subscriber);
        continue;
      }
      ++subscriber;
    }
  }

  void Drop(const std::string& sid, Subscriber& subscriber, const char* why, Clock::time_point now) {
    if (const auto held_back = drops_.Take()) {
      ovdbus_log(OVDBUS_WARNING,
                 "Rend: Dropped the event subscriber %s at %s: %s (%llu more dropped unlogged)",
                 subscriber.address.c_str(), subscriber.path.c_str(), why,
                 static_cast<unsigned long long>(*held_back));
    }
    places_.Give(subscriber.address);
    subscriber.dropped = true;
    subscriber.expires = now + kUnansweredEventLife;
    // GUPnP forgets the subscription but not the events that it has handed to its session already.
    for (SoupMessage* event : subscriber.events) SendNowhere(event);
    AskOwnServer(
        server_.get(), context_,
        "UNSUBSCRIBE " + subscriber.path + " HTTP/1.1\r\nHost: " + host_ + "\r\nSID: " + sid + "\r\n\r\n");
  }

  void Forget(const std::string& sid) {
    const auto subscriber = subscribers_.find(sid);
    if (subscriber == subscribers_.end() || subscriber->second.dropped) return;
    if (!subscriber->second.address.empty()) places_.Give(subscriber->second.address);
    subscribers_.erase(subscriber);
  }

  GPtr<SoupServer> server_;
  const std::string host_;
  GMainContext* context_;
  std::array<gulong, 3> handlers_ = {};
  gulong queued_ = 0;
  gulong unqueued_ = 0;
  AddressPlaces places_{kMaxSubscriptions, kMaxSubscriptionsPerAddress};
  std::map<SoupServerMessage*, std::string> reserved_;  // new subscriptions in GUPnP's hands, by address
  std::map<std::string, Subscriber, std::less<>> subscribers_;  // by SID
  OncePerInterval refusals_;
  OncePerInterval drops_;
  AttachedSource scan_;
};

}  // namespace

std::optional<std::chrono::seconds> SubscriptionTimeout(std::string_view header) {
  constexpr std::string_view kPrefix = "Second-";
  if (!header.starts_with(kPrefix)) return std::nullopt;
  header.remove_prefix(kPrefix.size());
  unsigned seconds = 0;
  const auto [end, error] = std::from_chars(header.data(), header.data() + header.size(), seconds);
  if (error != std::errc() || end != header.data() + header.size()) return std::nullopt;
  return std::chrono::seconds(seconds);
}

void BoundEventSubscriptions(GUPnPContext* context) {
  if (g_object_get_data(G_OBJECT(context), kBoundKey)) return;
  auto subscriptions = std::make_unique<Subscriptions>(context);
  g_object_set_data_full(G_OBJECT(context), kBoundKey, subscriptions.release(),
                         [](gpointer data) { delete static_cast<Subscriptions*>(data); });
}

}  // namespace orvik::upnp

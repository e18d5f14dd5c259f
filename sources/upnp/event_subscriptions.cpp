#include "sources/upnp/event_subscriptions.h"

#include <glib-unix.h>
#include <libgupnp/gupnp.h>
#include <libsoup/soup.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bus/ovdbus.h"
#include "sources/upnp/address_places.h"
#include "sources/upnp/event_hub.h"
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
// A dropped subscriber's events, answered on loopback, come back well within this.
constexpr auto kDroppedLife = 1min;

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
class Subscriptions final : public EventHub::Context {
 public:
  explicit Subscriptions(GUPnPContext* context)
      : client_(GSSDP_CLIENT(context)),
        server_(Retain(gupnp_context_get_server(context))),
        host_(HostHeader(context)),
        context_(g_main_context_get_thread_default()),
        hub_(EventHub::Join(*this)) {
    SoupServer* server = server_.get();
    handlers_ = {
        g_signal_connect(server, "request-started", G_CALLBACK(&Subscriptions::OnStarted), this),
        g_signal_connect(server, "request-read", G_CALLBACK(&Subscriptions::OnRead), this),
        g_signal_connect(server, "request-finished", G_CALLBACK(&Subscriptions::OnDone), this),
        g_signal_connect(server, "request-aborted", G_CALLBACK(&Subscriptions::OnDone), this),
    };
    scan_ = RunEvery(
        kScanPeriod, [this] { Scan(Clock::now()); }, context_);
  }
  ~Subscriptions() {
    *alive_ = nullptr;
    for (const gulong handler : handlers_) g_signal_handler_disconnect(server_.get(), handler);
    for (Held& held : held_) {
      soup_server_message_set_status(held.message.get(), SOUP_STATUS_SERVICE_UNAVAILABLE, nullptr);
      soup_server_message_unpause(held.message.get());
    }
    hub_->Leave(*this);
  }
  Subscriptions(const Subscriptions&) = delete;
  Subscriptions& operator=(const Subscriptions&) = delete;

  bool Holds(std::string_view sid) const override { return subscribers_.contains(sid); }

  bool Dropped(std::string_view sid) const override {
    const auto subscriber = subscribers_.find(sid);
    return subscriber != subscribers_.end() && subscriber->second.dropped;
  }

  void Failed(const std::string& sid, const char* why) override {
    const auto subscriber = subscribers_.find(sid);
    if (subscriber != subscribers_.end() && !subscriber->second.dropped)
      Drop(sid, subscriber->second, why, Clock::now());
  }

  void Quiet(const std::string& sid) override {
    const auto subscriber = subscribers_.find(sid);
    if (subscriber != subscribers_.end() && subscriber->second.dropped) Unsubscribe(sid, subscriber->second);
  }

  void Probed(const std::string&) override { Settle(); }

 private:
  struct Subscriber {
    std::string address;
    std::string path;
    Clock::time_point expires;
    bool dropped = false;       // kept, until GUPnP has forgotten it, to refuse its renewal
    bool unsubscribed = false;  // GUPnP has been asked to forget it
  };
  // A new subscription paused at its headers, until a place comes free, the tries of the callbacks that it
  // waits for have all ended, or its time is up.
  struct Held {
    GPtr<SoupServerMessage> message;
    std::string address;
    std::vector<std::string> waits_for;  // SIDs whose callbacks are being tried
    AttachedSource deadline;
  };
  using Alive = std::shared_ptr<Subscriptions*>;  // null once this has gone

  // GUPnP answers 400 to a request whose Host is not the context's own address and port.
  static std::string HostHeader(GUPnPContext* context) {
    const std::string ip = gssdp_client_get_host_ip(GSSDP_CLIENT(context));
    const std::string port = std::to_string(gupnp_context_get_port(context));
    return ip.find(':') == std::string::npos ? ip + ":" + port : "[" + ip + "]:" + port;
  }

  static std::string Address(SoupServerMessage* message) {
    GSocketAddress* remote = soup_server_message_get_remote_address(message);
    return G_IS_INET_SOCKET_ADDRESS(remote) ? AddressText(G_INET_SOCKET_ADDRESS(remote)) : std::string();
  }

  static bool IsNewSubscription(SoupServerMessage* message) {
    return g_strcmp0(soup_server_message_get_method(message), "SUBSCRIBE") == 0 &&
           !Header(soup_server_message_get_request_headers(message), "SID");
  }

  // A message's handlers can outlast this, so they hold a token of it rather than it.
  static void OnStarted(SoupServer*, SoupServerMessage* message, gpointer data) {
    g_signal_connect_data(
        message, "got-headers", G_CALLBACK(&Subscriptions::OnHeaders),
        new Alive(static_cast<Subscriptions*>(data)->alive_),
        [](gpointer alive, GClosure*) { delete static_cast<Alive*>(alive); }, G_CONNECT_DEFAULT);
  }

  static void OnHeaders(SoupServerMessage* message, gpointer alive) {
    Subscriptions* self = **static_cast<Alive*>(alive);
    if (self && IsNewSubscription(message)) self->Arrived(message);
  }

  // Past the caps, a new subscription waits while the callbacks of the places that it could take are tried.
  void Arrived(SoupServerMessage* message) {
    const std::string address = Address(message);
    Probe(address);
    if (places_.Fits(address) || Reclaimable(address) != subscribers_.end()) return;
    std::vector<std::string> waits_for = ProbeHolders(address);
    if (waits_for.empty() || !held_places_.Take(address)) return;
    soup_server_message_pause(message);
    Held& held = held_.emplace_back(Retain(message), address, std::move(waits_for));
    held.deadline = RunAfter(
        kLongestSubscriptionHold,
        [this, message] {
          const auto held = FindHeld(message);
          if (held == held_.end()) return;
          Place(message, held->address);
          Release(held);
        },
        context_);
  }

  // Tries the callbacks of the subscribers that hold the places that a new one from `address` would need:
  // those of its own address when that holds all that one address may, else all. Those that are tried now.
  std::vector<std::string> ProbeHolders(const std::string& address) {
    const bool of_address = places_.HeldBy(address) >= kMaxSubscriptionsPerAddress;
    std::vector<std::string> probing;
    for (const auto& [sid, subscriber] : subscribers_) {
      if (subscriber.dropped || (of_address && subscriber.address != address)) continue;
      const bool own = subscriber.address == address;  // an app that starts again, tried whenever it asks
      if (hub_->Probe(sid, own ? Clock::duration() : kCallbackHeardLately)) probing.push_back(sid);
    }
    return probing;
  }

  // Each held subscription in turn takes a place that has come free; one that has no more tries to wait for
  // is refused.
  void Settle() {
    for (auto held = held_.begin(); held != held_.end();) {
      const bool waits =
          std::ranges::any_of(held->waits_for, [this](const auto& sid) { return hub_->Probing(sid); });
      if (Place(held->message.get(), held->address) || !waits)
        held = Release(held);
      else
        ++held;
    }
  }

  std::list<Held>::iterator FindHeld(SoupServerMessage* message) {
    return std::ranges::find(held_, message, [](const Held& held) { return held.message.get(); });
  }

  std::list<Held>::iterator Release(std::list<Held>::iterator held) {
    const GPtr<SoupServerMessage> message = std::move(held->message);
    held_places_.Give(held->address);
    const auto next = held_.erase(held);
    soup_server_message_unpause(message.get());
    return next;
  }

  // Whether `address` now holds a place for the new subscription `message`, until GUPnP has answered it.
  bool Place(SoupServerMessage* message, const std::string& address) {
    if (!places_.Take(address) && !(Reclaim(address) && places_.Take(address))) return false;
    reserved_.emplace(message, address);
    return true;
  }

  // Before GUPnP's handler: a new subscription past the caps is refused, as a publisher does whose resources
  // are spent; so is the renewal of a dropped one, which GUPnP may still hold.
  static void OnRead(SoupServer*, SoupServerMessage* message, gpointer data) {
    auto& self = *static_cast<Subscriptions*>(data);
    if (g_strcmp0(soup_server_message_get_method(message), "SUBSCRIBE") != 0) return;
    if (const char* sid = Header(soup_server_message_get_request_headers(message), "SID")) {
      if (self.Dropped(sid))
        soup_server_message_set_status(message, SOUP_STATUS_PRECONDITION_FAILED, nullptr);
      return;
    }
    const std::string address = Address(message);
    if (self.reserved_.contains(message) || self.Place(message, address)) return;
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
    // Its link went while it waited.
    if (const auto held = self.FindHeld(message); held != self.held_.end()) {
      self.held_places_.Give(held->address);
      self.held_.erase(held);
    }
    const auto reserved = self.reserved_.find(message);
    std::optional<std::string> address;
    if (reserved != self.reserved_.end()) {
      address = reserved->second;
      self.reserved_.erase(reserved);
    }
    const bool granted = soup_server_message_get_status(message) == SOUP_STATUS_OK;
    SoupMessageHeaders* answer = soup_server_message_get_response_headers(message);
    const bool unsubscribe = g_strcmp0(soup_server_message_get_method(message), "UNSUBSCRIBE") == 0;
    const char* sid =
        unsubscribe ? Header(soup_server_message_get_request_headers(message), "SID") : Header(answer, "SID");
    if (address && !(granted && sid)) {
      self.places_.Give(*address);
      return;
    }
    if (unsubscribe && sid) {
      self.Unsubscribed(sid, granted);
      return;
    }
    if (!granted || !sid) return;
    const char* timeout = Header(answer, "TIMEOUT");
    const auto expires = Clock::now() + SubscriptionTimeout(timeout ? timeout : "").value_or(kDefaultTimeout);
    if (address) {
      auto [entry, made] = self.subscribers_.try_emplace(sid);
      entry->second = {*address, g_uri_get_path(soup_server_message_get_uri(message)), expires};
      const char* callbacks = Header(soup_server_message_get_request_headers(message), "CALLBACK");
      self.hub_->SetCallbacks(entry->first,
                              ReachableCallbacks(CallbackUrls(callbacks ? callbacks : ""),
                                                 [client = self.client_](GInetSocketAddress* callback) {
                                                   return gssdp_client_can_reach(client, callback);
                                                 }));
      // Its first event can have failed before this answer was seen.
      if (const char* why = self.hub_->FailedBefore(sid))
        self.Drop(entry->first, entry->second, why, Clock::now());
    } else if (const auto renewed = self.subscribers_.find(sid); renewed != self.subscribers_.end()) {
      renewed->second.expires = expires;
    }
  }

  void Scan(Clock::time_point now) {
    for (auto subscriber = subscribers_.begin(); subscriber != subscribers_.end();) {
      auto& [sid, state] = *subscriber;
      if (now < state.expires) {
        ++subscriber;
      } else if (state.dropped && !state.unsubscribed) {
        Unsubscribe(sid, state, true);  // GUPnP's events for it have not all come back
        ++subscriber;
      } else {
        if (!state.dropped) places_.Give(state.address);
        hub_->Forget(sid);
        subscriber = subscribers_.erase(subscriber);
      }
    }
    Settle();  // places that lapsed just now, or were cancelled
  }

  // An app that has been killed held the subscriptions from its address that it never cancelled, and the
  // callbacks that it listened on are closed now: the next start of the app finds out.
  void Probe(const std::string& address) {
    for (const auto& [sid, subscriber] : subscribers_) {
      if (!subscriber.dropped && subscriber.address == address) hub_->Probe(sid);
    }
  }

  // A place held by a subscriber whose callback refuses connections goes to the new one that needs it: of
  // the same address, when that holds all that one address may, and of any other when all are held.
  bool Reclaim(const std::string& address) {
    const auto reclaimed = Reclaimable(address);
    if (reclaimed == subscribers_.end()) return false;
    Drop(reclaimed->first, reclaimed->second, "its callback refuses connections", Clock::now());
    return true;
  }

  std::map<std::string, Subscriber, std::less<>>::iterator Reclaimable(const std::string& address) {
    const bool of_address = places_.HeldBy(address) >= kMaxSubscriptionsPerAddress;
    return std::ranges::find_if(subscribers_, [&](const auto& entry) {
      const auto& [sid, subscriber] = entry;
      return !subscriber.dropped && !(of_address && subscriber.address != address) && hub_->Refuses(sid);
    });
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
    subscriber.expires = now + kDroppedLife;
    hub_->StopSending(sid);
    Unsubscribe(sid, subscriber);
  }

  // GUPnP forgets a subscription when asked only once it has had one of its events answered; before that it
  // would keep it, renew it, and send it nothing more. Its events are answered on loopback, so that is soon.
  void Unsubscribe(const std::string& sid, Subscriber& subscriber, bool anyway = false) {
    if (subscriber.unsubscribed || !(anyway || hub_->IsQuiet(sid))) return;
    subscriber.unsubscribed = true;
    AskOwnServer(
        server_.get(), context_,
        "UNSUBSCRIBE " + subscriber.path + " HTTP/1.1\r\nHost: " + host_ + "\r\nSID: " + sid + "\r\n\r\n");
  }

  // GUPnP has answered an unsubscribe, the subscriber's or one asked for here; either way, if it was granted
  // or the subscriber had been dropped, GUPnP holds the subscription no more.
  void Unsubscribed(const std::string& sid, bool granted) {
    const auto subscriber = subscribers_.find(sid);
    if (subscriber == subscribers_.end() || !(granted || subscriber->second.dropped)) return;
    if (!subscriber->second.dropped) places_.Give(subscriber->second.address);
    hub_->Forget(sid);
    subscribers_.erase(subscriber);
  }

  GSSDPClient* client_;  // the context, which owns this
  GPtr<SoupServer> server_;
  const std::string host_;
  GMainContext* context_;
  std::shared_ptr<EventHub> hub_;
  std::array<gulong, 4> handlers_ = {};
  AddressPlaces places_{kMaxSubscriptions, kMaxSubscriptionsPerAddress};
  AddressPlaces held_places_{kMaxHeldSubscriptions, kMaxHeldSubscriptionsPerAddress};
  std::list<Held> held_;  // in the order that they came
  Alive alive_ = std::make_shared<Subscriptions*>(this);
  std::map<SoupServerMessage*, std::string> reserved_;  // new subscriptions in GUPnP's hands, by address
  std::map<std::string, Subscriber, std::less<>> subscribers_;  // granted, by SID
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

#include "sources/upnp/event_deliveries.h"

#include <charconv>

#include "bus/ovdbus.h"
#include "sources/upnp/http_connections.h"
#include "sources/upnp/property_set_reader.h"

namespace orvik::upnp {
namespace {

constexpr char kContentType[] = "text/xml; charset=\"utf-8\"";
// A try to reach a callback that takes this long tells nothing; nor does one repeated sooner than the other.
constexpr std::chrono::seconds kProbeTimeout{5};
constexpr std::chrono::seconds kProbeInterval{1};
// A refusal older than this may be an event server that has started again since.
constexpr std::chrono::seconds kRefusalTrusted{5};
// After a failed event, the next waits this long, twice as long after each that fails too.
constexpr std::chrono::seconds kFirstRetry{1};
constexpr int kMostRetryDoublings = 5;

const char* Header(SoupMessageHeaders* headers, const char* name) {
  return soup_message_headers_get_one(headers, name);
}

// Where the reader of a NOTIFY that came in on loopback is kept, on the message.
constexpr char kEventBody[] = "orvik-event-body";

}  // namespace

uint32_t EventSequence(const char* header) {
  uint32_t sequence = 0;
  if (header) std::from_chars(header, header + std::char_traits<char>::length(header), sequence);
  return sequence;
}

std::vector<std::string> CallbackUrls(std::string_view header) {
  std::vector<std::string> urls;
  while (true) {
    const size_t open = header.find('<');
    const size_t close = header.find('>', open);
    if (close == std::string_view::npos) return urls;
    const std::string_view url = header.substr(open + 1, close - open - 1);
    if (url.starts_with("http://")) urls.emplace_back(url);
    header.remove_prefix(close + 1);
  }
}

std::vector<std::string> ReachableCallbacks(std::vector<std::string> urls,
                                            const std::function<bool(GInetSocketAddress*)>& reachable) {
  std::erase_if(urls, [&reachable](const std::string& url) {
    const auto address = CallbackAddress(url);
    return !address || !reachable(G_INET_SOCKET_ADDRESS(address.get()));
  });
  return urls;
}

// One event on its way; it outlives its subscriber when that is forgotten meanwhile.
struct EventDeliveries::Sending {
  EventDeliveries* owner;
  std::string sid;
  SharedTexts::Text body;
  uint32_t sequence;
  Clock::time_point sent;
  GPtr<SoupMessage> message;
  GPtr<GCancellable> cancellable;
  bool written = false;  // its body has gone to the subscriber whole
};

EventDeliveries::EventDeliveries(size_t connections, size_t connections_per_address, Failed failed,
                                 Expected expected, Probed probed)
    : failed_(std::move(failed)),
      expected_(std::move(expected)),
      probed_(std::move(probed)),
      context_(g_main_context_get_thread_default()),
      session_(Adopt(soup_session_new_with_options("max-conns", static_cast<int>(connections),
                                                   "max-conns-per-host",
                                                   static_cast<int>(connections_per_address), nullptr))),
      loopback_(Adopt(soup_server_new(nullptr, nullptr))) {
  GPtr<GError> error;
  if (!soup_server_listen_local(loopback_.get(), 0, SOUP_SERVER_LISTEN_IPV4_ONLY, Out(error))) {
    // GUPnP then sends its events itself, without these bounds.
    ovdbus_log(OVDBUS_ERROR, "Rend: Could not take in events on loopback: %s", error->message);
    return;
  }
  // Any local process can reach loopback; only GUPnP is told the path.
  const std::string path = BoundEventIntake(loopback_.get());
  if (path.empty()) {
    ovdbus_log(OVDBUS_ERROR, "Rend: Could not take in events on loopback: no random path");
    return;
  }
  soup_server_add_early_handler(loopback_.get(), path.c_str(), &EventDeliveries::OnLoopbackHeaders, this,
                                nullptr);
  soup_server_add_handler(loopback_.get(), path.c_str(), &EventDeliveries::OnLoopback, this, nullptr);
  GSList* uris = soup_server_get_uris(loopback_.get());
  if (uris) {
    loopback_uri_ = soup_uri_copy(static_cast<GUri*>(uris->data), SOUP_URI_PATH, path.c_str(), SOUP_URI_NONE);
  }
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
}

EventDeliveries::~EventDeliveries() {
  for (const auto& [sid, subscriber] : subscribers_) {
    if (subscriber.sending) g_cancellable_cancel(subscriber.sending->cancellable.get());
  }
  if (loopback_uri_) g_uri_unref(loopback_uri_);
}

EventDeliveries::Subscriber& EventDeliveries::Entry(const std::string& sid) {
  return subscribers_.try_emplace(sid, values_).first->second;
}

void EventDeliveries::TakeOver(SoupMessage* notify, const std::string& sid) {
  Subscriber& subscriber = Entry(sid);
  if (subscriber.callbacks.empty()) {
    const auto callback = Adopt(g_uri_to_string(soup_message_get_uri(notify)));
    subscriber.callbacks.emplace_back(callback.get());
  }
  Absorb(notify);
}

void EventDeliveries::SetCallbacks(const std::string& sid, std::vector<std::string> callbacks) {
  if (callbacks.empty()) return;
  Subscriber& subscriber = Entry(sid);
  subscriber.callbacks = std::move(callbacks);
  subscriber.callback = 0;
  subscriber.last_told = 0;
}

void EventDeliveries::Absorb(SoupMessage* notify) {
  if (!loopback_uri_) return;
  soup_message_set_uri(notify, loopback_uri_);
  SendAsOwnEvent(loopback_.get(), notify);
}

void EventDeliveries::Forget(const std::string& sid) {
  const auto found = subscribers_.find(sid);
  if (found == subscribers_.end()) return;
  Subscriber& subscriber = found->second;
  if (subscriber.sending) {
    Release(*subscriber.sending);
    g_cancellable_cancel(subscriber.sending->cancellable.get());
  }
  if (subscriber.held) std::erase(held_, sid);
  subscribers_.erase(found);
}

bool EventDeliveries::Refuses(std::string_view sid) const {
  const auto found = subscribers_.find(sid);
  return found != subscribers_.end() && found->second.refused &&
         Clock::now() - *found->second.refused < kRefusalTrusted;
}

bool EventDeliveries::Probing(std::string_view sid) const {
  const auto found = subscribers_.find(sid);
  return found != subscribers_.end() && found->second.probing;
}

bool EventDeliveries::Probe(const std::string& sid, Clock::duration heard_within) {
  const auto found = subscribers_.find(sid);
  if (found == subscribers_.end()) return false;
  Subscriber& subscriber = found->second;
  if (subscriber.probing) return true;
  const auto now = Clock::now();
  const auto lately = [now](const std::optional<Clock::time_point>& when, Clock::duration within) {
    return when && now - *when < within;
  };
  // Until its first event has gone, that will tell; and GUPnP would not yet let go of it.
  if (subscriber.sequence == 0 || subscriber.callbacks.empty() || subscriber.sending ||
      lately(subscriber.probed, kProbeInterval) || lately(subscriber.reached, heard_within))
    return false;
  subscriber.probed = now;
  ProbeCallback(sid, subscriber, 0);
  return true;
}

// The callbacks are tried in turn from the one that last took an event: a subscriber refuses only when every
// one of them does, as its events go to the next when one fails.
void EventDeliveries::ProbeCallback(const std::string& sid, Subscriber& subscriber, size_t tried) {
  const size_t count = subscriber.callbacks.size();
  subscriber.probing =
      std::make_unique<CallbackProbe>(subscriber.callbacks[(subscriber.last_told + tried) % count],
                                      kProbeTimeout, [this, sid, tried, count](CallbackProbe::Result result) {
                                        const auto found = subscribers_.find(sid);
                                        if (found == subscribers_.end()) return;
                                        Subscriber& subscriber = found->second;
                                        if (result == CallbackProbe::Result::kRefused && tried + 1 < count &&
                                            count == subscriber.callbacks.size()) {
                                          ProbeCallback(sid, subscriber, tried + 1);
                                          return;
                                        }
                                        if (result == CallbackProbe::Result::kRefused) {
                                          subscriber.refused = Clock::now();
                                        } else if (result == CallbackProbe::Result::kReached) {
                                          subscriber.refused.reset();
                                          subscriber.reached = Clock::now();
                                        }
                                        subscriber.probing.reset();
                                        probed_(sid);
                                      });
}

bool EventDeliveries::IsExpected(SoupServerMessage* message) const {
  SoupMessageHeaders* headers = soup_server_message_get_request_headers(message);
  const char* sid = Header(headers, "SID");
  return g_strcmp0(soup_server_message_get_method(message), "NOTIFY") == 0 && sid &&
         expected_(sid, EventSequence(Header(headers, "SEQ")));
}

// The server would keep each chunk of a body as it came and then copy them all into one: of the event of a
// large track, megabytes twice. The body of one of GUPnP's events is read here as its chunks come, and one
// that is not is read and dropped.
void EventDeliveries::OnLoopbackHeaders(SoupServer*, SoupServerMessage* message, const char*, GHashTable*,
                                        gpointer self) {
  soup_message_body_set_accumulate(soup_server_message_get_request_body(message), FALSE);
  if (!static_cast<EventDeliveries*>(self)->IsExpected(message)) return;
  auto* reader = new PropertySetReader;
  g_object_set_data_full(G_OBJECT(message), kEventBody, reader,
                         [](gpointer reader) { delete static_cast<PropertySetReader*>(reader); });
  g_signal_connect(message, "got-chunk",
                   G_CALLBACK(+[](SoupServerMessage*, GBytes* chunk, PropertySetReader* reader) {
                     gsize size = 0;
                     const auto* data = static_cast<const char*>(g_bytes_get_data(chunk, &size));
                     if (data) reader->Add({data, size});
                   }),
                   reader);
}

void EventDeliveries::OnLoopback(SoupServer*, SoupServerMessage* message, const char*, GHashTable*,
                                 gpointer self_data) {
  auto& self = *static_cast<EventDeliveries*>(self_data);
  auto* reader = static_cast<PropertySetReader*>(g_object_get_data(G_OBJECT(message), kEventBody));
  if (reader && self.IsExpected(message)) {
    SoupMessageHeaders* headers = soup_server_message_get_request_headers(message);
    self.Told(Header(headers, "SID"), reader->Finish(), EventSequence(Header(headers, "SEQ")));
  }
  soup_server_message_set_status(message, SOUP_STATUS_OK, nullptr);
}

void EventDeliveries::Told(std::string_view sid, XmlDocument property_set, uint32_t order) {
  const auto subscriber = subscribers_.find(sid);
  if (subscriber == subscribers_.end() || !subscriber->second.waiting.Fold(std::move(property_set), order))
    return;
  if (!subscriber->second.sending && !subscriber->second.held) Send(subscriber->first, subscriber->second);
}

void EventDeliveries::Send(const std::string& sid, Subscriber& subscriber) {
  subscriber.again.Cancel();
  if (const auto now = Clock::now(); subscriber.sequence == 0 && now < subscriber.first_event_due) {
    SendLater(sid, subscriber, subscriber.first_event_due - now);
    return;
  }
  std::string body = subscriber.waiting.Take();
  SharedTexts::Text event = events_.Find(body);
  // One that is already on its way to another costs nothing more; nor does the only one on its way. Room
  // that is freed goes to those that wait for it, in turn, before one that did not wait.
  const bool in_turn = held_.empty() || held_.front() == sid;
  const bool room =
      (event && on_their_way_.contains(event.get())) ||
      (in_turn && (bytes_on_their_way_ == 0 || bytes_on_their_way_ + body.size() <= kEventBytesOnTheirWay));
  if (!room) {
    subscriber.waiting.Untold();
    if (!subscriber.held) held_.push_back(sid);
    subscriber.held = true;
    return;
  }
  if (subscriber.held) std::erase(held_, sid);
  subscriber.held = false;
  const uint32_t sequence = subscriber.sequence;
  // GENA counts from 0 and after the largest 32-bit value goes on from 1.
  subscriber.sequence = sequence == UINT32_MAX ? 1 : sequence + 1;
  subscriber.deadline = RunAfter(
      kEventDeadline, [this, sid] { Fail(sid, "an event waited too long"); }, context_);
  Post(sid, subscriber, event ? std::move(event) : events_.Share(std::move(body)), sequence);
}

void EventDeliveries::Post(const std::string& sid, Subscriber& subscriber, SharedTexts::Text body,
                           uint32_t sequence) {
  // GUPnP passes over a callback that it cannot read, and so does this.
  GPtr<SoupMessage> message;
  while (!(message = Adopt(soup_message_new("NOTIFY", subscriber.callbacks[subscriber.callback].c_str())))) {
    if (subscriber.callback + 1 == subscriber.callbacks.size()) {
      subscriber.waiting.Untold();
      Fail(sid, "its callback is no address");
      return;
    }
    ++subscriber.callback;
  }
  SoupMessageHeaders* headers = soup_message_get_request_headers(message.get());
  soup_message_headers_append(headers, "NT", "upnp:event");
  soup_message_headers_append(headers, "NTS", "upnp:propchange");
  soup_message_headers_append(headers, "SID", sid.c_str());
  soup_message_headers_append(headers, "SEQ", std::to_string(sequence).c_str());
  soup_message_headers_append(headers, "Connection", "close");
  // The message's bytes are the shared event's own, and keep it while libsoup holds them.
  auto* keep = new SharedTexts::Text(body);
  const auto bytes = Adopt(g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer text) { delete static_cast<SharedTexts::Text*>(text); }, keep));
  soup_message_set_request_body_from_bytes(message.get(), kContentType, bytes.get());

  ++on_their_way_[body.get()];
  if (on_their_way_[body.get()] == 1) bytes_on_their_way_ += body->size();
  auto* sending = new Sending{
      this, sid, std::move(body), sequence, Clock::now(), std::move(message), Adopt(g_cancellable_new())};
  subscriber.sending = sending;
  g_signal_connect_swapped(sending->message.get(), "wrote-body",
                           G_CALLBACK(+[](Sending* sending) { sending->written = true; }), sending);
  soup_session_send_and_read_async(session_.get(), sending->message.get(), G_PRIORITY_DEFAULT,
                                   sending->cancellable.get(), &EventDeliveries::OnAnswered, sending);
}

void EventDeliveries::Release(Sending& sending) {
  const auto counted = on_their_way_.find(sending.body.get());
  if (counted == on_their_way_.end()) return;
  if (--counted->second == 0) {
    bytes_on_their_way_ -= sending.body->size();
    on_their_way_.erase(counted);
  }
  if (!held_.empty() && !send_held_.IsPending())
    send_held_ = RunAfter(
        std::chrono::milliseconds(0), [this] { SendHeld(); }, context_);
}

void EventDeliveries::SendHeld() {
  while (!held_.empty()) {
    const std::string sid = held_.front();
    const auto found = subscribers_.find(sid);
    if (found == subscribers_.end() || found->second.sending || found->second.waiting.empty()) {
      held_.pop_front();
      if (found != subscribers_.end()) found->second.held = false;
      continue;
    }
    Send(found->first, found->second);
    if (found->second.held) return;  // no room yet
  }
}

EventDeliveries::Outcome EventDeliveries::OutcomeOf(SoupMessage* message, bool written, const GError* error) {
  const unsigned status = soup_message_get_status(message);
  if (error && Unreached(error)) return Outcome::kUnreached;
  // An event that never reached its subscriber takes no place in its sequence.
  if (error) return written || status != SOUP_STATUS_NONE ? Outcome::kFailed : Outcome::kUnsent;
  if (status == SOUP_STATUS_PRECONDITION_FAILED) return Outcome::kUnknownSid;
  return SOUP_STATUS_IS_SUCCESSFUL(status) ? Outcome::kTold : Outcome::kFailed;
}

void EventDeliveries::OnAnswered(GObject* session, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<Sending> sending(static_cast<Sending*>(data));
  GPtr<GError> error;
  const auto answer = Adopt(soup_session_send_and_read_finish(SOUP_SESSION(session), result, Out(error)));
  if (g_cancellable_is_cancelled(sending->cancellable.get())) return;  // its subscriber is forgotten
  sending->owner->Answered(*sending, OutcomeOf(sending->message.get(), sending->written, error.get()));
}

void EventDeliveries::Answered(Sending& sending, Outcome outcome) {
  Release(sending);
  const auto found = subscribers_.find(sending.sid);
  if (found == subscribers_.end()) return;
  Subscriber& subscriber = found->second;
  subscriber.sending = nullptr;
  if (outcome != Outcome::kTold && outcome != Outcome::kUnknownSid &&
      subscriber.callback + 1 < subscriber.callbacks.size()) {
    ++subscriber.callback;  // the same event, within the same deadline
    Post(found->first, subscriber, std::move(sending.body), sending.sequence);
    return;
  }
  subscriber.deadline.Cancel();
  if (outcome == Outcome::kTold) subscriber.last_told = subscriber.callback;
  subscriber.callback = 0;
  if (outcome != Outcome::kTold) {
    NotTold(found->first, subscriber, sending, outcome);
    return;
  }
  subscriber.waiting.Told();
  subscriber.failing_since.reset();
  subscriber.retries = 0;
  subscriber.refused.reset();
  subscriber.reached = Clock::now();
  if (!subscriber.waiting.empty()) Send(found->first, subscriber);
}

// UPnP's eventing gives up the event, not the subscription: the next event tells what this one would have,
// at the next change, or at the latest once the events have failed for as long as one may go unanswered.
void EventDeliveries::NotTold(const std::string& sid, Subscriber& subscriber, const Sending& sending,
                              Outcome outcome) {
  subscriber.waiting.Untold();
  // The first event can come before the answer that tells the subscriber its SID (GUPnP's control point then
  // refuses it); after that, a subscriber that knows no such SID has ended the subscription itself.
  if (outcome == Outcome::kUnknownSid && sending.sequence != 0) {
    Fail(sid, "it holds no such subscription");
    return;
  }
  if (outcome == Outcome::kUnreached)
    subscriber.refused = Clock::now();
  else
    subscriber.refused.reset();
  // An event that reached nobody, or that its subscriber could not yet take, leaves no gap in the sequence:
  // GUPnP's control point subscribes again at a gap.
  if (outcome != Outcome::kFailed) subscriber.sequence = sending.sequence;
  const auto now = Clock::now();
  const auto since = subscriber.failing_since.value_or(sending.sent);
  subscriber.failing_since = since;
  if (now - since >= kEventDeadline) {
    Fail(sid, "its events failed for 30 s");
    return;
  }
  // Tried again sooner the fewer have failed, as a subscriber that was only starting will take the next.
  const auto again =
      std::min<Clock::duration>(since + kEventDeadline - now, kFirstRetry * (1 << subscriber.retries));
  subscriber.retries = std::min(subscriber.retries + 1, kMostRetryDoublings);
  SendLater(sid, subscriber, again);
}

void EventDeliveries::SendLater(const std::string& sid, Subscriber& subscriber, Clock::duration after) {
  subscriber.again = RunAfter(
      std::chrono::ceil<std::chrono::milliseconds>(after),
      [this, sid] {
        const auto found = subscribers_.find(sid);
        if (found != subscribers_.end() && !found->second.sending && !found->second.held &&
            !found->second.waiting.empty())
          Send(found->first, found->second);
      },
      context_);
}

// `sid` is a copy: the caller's can be the key of the entry that Forget erases.
void EventDeliveries::Fail(std::string sid, const char* why) {
  Forget(sid);
  failed_(sid, why);
}

}  // namespace orvik::upnp

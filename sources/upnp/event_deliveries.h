#pragma once

// GUPnP makes a NOTIFY for every subscriber at every change and keeps each until it has been answered, so
// what waits for a slow subscriber grows with the rate of changes. So its NOTIFYs are answered here instead,
// on loopback, and what each told is folded into what waits for its subscriber (PendingEvent). One event at a
// time is on its way to a subscriber, in its own sequence; the next tells everything that changed meanwhile.
// An event that fails is given up, not the subscriber: what it told goes with the next one, which is sent at
// the next change or after a pause that doubles with each failure, and a subscriber whose events have failed
// for UPnP's bound is given up too. What waits is held once for all subscribers that wait for the same (one
// shared copy of each value and of each event), and the events on their way are bounded in bytes: past that
// bound a subscriber's next event waits for room, unless it is one already on its way to another.
// Belongs to the main context that it was made on.

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sources/upnp/callback_probe.h"
#include "sources/upnp/pending_event.h"
#include "sources/upnp/shared_texts.h"
#include "utility/glib_ptr.h"
#include "utility/glib_source.h"

namespace orvik::upnp {

// UPnP gives a subscriber this long to answer an event; a subscriber whose events have failed for as long is
// given up.
constexpr std::chrono::seconds kEventDeadline{30};
// The events on their way to subscribers, each counted once however many it goes to, that leave room for
// another: within the growth that any daemon may have from its peers, with what waits beside them.
constexpr uint64_t kEventBytesOnTheirWay = 4 << 20;
// GUPnP's control point answers a first event that it reads before the answer to its SUBSCRIBE with 200 and
// drops it, as it does not yet know the SID: on a busy phone, one that came a millisecond after the answer
// was lost at each try. The first event waits this long after the daemon first hears of the subscription,
// which is as GUPnP answers it.
constexpr std::chrono::milliseconds kFirstEventDelay{100};

class EventDeliveries {
 public:
  // `failed` is told of a subscriber that is given up: its event went unanswered, or its events failed, for
  // UPnP's bound, or it said that it holds no such subscription; nothing more is sent to it until the next
  // TakeOver. It is called on the main context, never from inside a call to this.
  using Failed = std::function<void(const std::string& sid, const char* why)>;
  // Whether a NOTIFY that comes in on loopback for the SID, with that SEQ, is one of GUPnP's that has been
  // handed over and not yet answered; any other is answered and left out.
  using Expected = std::function<bool(std::string_view sid, uint32_t sequence)>;
  // A try to reach the subscriber's callback has ended, whatever it found. Called on the main context, never
  // from inside a call to this.
  using Probed = std::function<void(const std::string& sid)>;
  // Connections to subscribers: in all, and to one address.
  EventDeliveries(size_t connections, size_t connections_per_address, Failed failed, Expected expected,
                  Probed probed);
  ~EventDeliveries();
  EventDeliveries(const EventDeliveries&) = delete;
  EventDeliveries& operator=(const EventDeliveries&) = delete;

  // Whether `session` is the one that the events from here are sent on.
  bool IsOwn(SoupSession* session) const { return session == session_.get(); }
  // A NOTIFY that GUPnP has queued and not yet sent: it goes to loopback instead, and what it tells reaches
  // the subscriber with the SID `sid` at the NOTIFY's address from here.
  void TakeOver(SoupMessage* notify, const std::string& sid);
  // A NOTIFY for a subscriber that is not to hear it: answered on loopback all the same, so that GUPnP
  // counts it as told.
  void Absorb(SoupMessage* notify);
  // The addresses that the subscriber asked its events at, each tried in turn when one fails; without them,
  // the address of GUPnP's NOTIFY.
  void SetCallbacks(const std::string& sid, std::vector<std::string> callbacks);
  // Sends nothing more to that subscriber and forgets what waited for it.
  void Forget(const std::string& sid);
  // Whether the last try to reach the subscriber's callbacks found that each refused, or had no way to its
  // host, a few seconds ago at most.
  bool Refuses(std::string_view sid) const;
  // Tries to reach the subscriber's callbacks, unless an event on its way will tell, or a try has lately, or
  // the callback was reached within `heard_within`; again too when it refused last time, as an app's event
  // server may have started again. Whether a try is on its way now, this one or one before.
  bool Probe(const std::string& sid, std::chrono::steady_clock::duration heard_within = {});
  bool Probing(std::string_view sid) const;

 private:
  using Clock = std::chrono::steady_clock;
  struct Sending;
  struct Subscriber {
    explicit Subscriber(SharedTexts& texts) : waiting(texts) {}
    std::vector<std::string> callbacks;
    size_t callback = 0;   // the one tried now
    size_t last_told = 0;  // the one that took the last event that was told
    PendingEvent waiting;
    uint32_t sequence = 0;       // of the next event sent from here
    Sending* sending = nullptr;  // while an event is on its way; owned by its answer
    AttachedSource deadline;
    // When the first of the events that have failed since was sent.
    std::optional<Clock::time_point> failing_since;
    AttachedSource again;  // the next try after a failure
    int retries = 0;       // tries since the first that failed
    bool held = false;     // in held_
    // When a try to reach its callback was last refused, unless one has reached it since.
    std::optional<Clock::time_point> refused;
    std::unique_ptr<CallbackProbe> probing;
    std::optional<Clock::time_point> probed;
    std::optional<Clock::time_point> reached;  // by an event that it answered, or by a try
    Clock::time_point first_event_due = Clock::now() + kFirstEventDelay;
  };
  enum class Outcome { kTold, kFailed, kUnreached, kUnsent, kUnknownSid };

  static void OnLoopbackHeaders(SoupServer*, SoupServerMessage* message, const char*, GHashTable*,
                                gpointer self);
  static void OnLoopback(SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer self);
  bool IsExpected(SoupServerMessage* message) const;
  static void OnAnswered(GObject* session, GAsyncResult* result, gpointer sending);
  static Outcome OutcomeOf(SoupMessage* message, bool written, const GError* error);
  Subscriber& Entry(const std::string& sid);
  void Told(std::string_view sid, XmlDocument property_set, uint32_t order);
  void Send(const std::string& sid, Subscriber& subscriber);
  // Sends what waits then, unless an event is on its way or waits for room.
  void SendLater(const std::string& sid, Subscriber& subscriber, Clock::duration after);
  void Post(const std::string& sid, Subscriber& subscriber, SharedTexts::Text body, uint32_t sequence);
  void ProbeCallback(const std::string& sid, Subscriber& subscriber, size_t tried);
  void Answered(Sending& sending, Outcome outcome);
  void NotTold(const std::string& sid, Subscriber& subscriber, const Sending& sending, Outcome outcome);
  void Release(Sending& sending);
  void SendHeld();
  void Fail(std::string sid, const char* why);

  Failed failed_;
  Expected expected_;
  Probed probed_;
  GMainContext* context_;
  GPtr<SoupSession> session_;
  GPtr<SoupServer> loopback_;
  GUri* loopback_uri_ = nullptr;
  SharedTexts values_;
  SharedTexts events_;
  std::map<const std::string*, size_t> on_their_way_;  // the events on their way, by how many subscribers
  uint64_t bytes_on_their_way_ = 0;
  std::deque<std::string> held_;  // SIDs whose next event waits for room, in turn
  AttachedSource send_held_;
  std::map<std::string, Subscriber, std::less<>> subscribers_;  // by SID
};

// A NOTIFY's SEQ header as a number; 0 without one or when it is not one.
uint32_t EventSequence(const char* header);

// The HTTP addresses in a CALLBACK header ("<http://a/><http://b/>"), in order.
std::vector<std::string> CallbackUrls(std::string_view header);

// Of those, the ones that name a host by its address and that `reachable` allows, as GUPnP keeps them: a
// subscriber may name any host, a name to look up or this machine's own services, and would have the renderer
// send its events there.
std::vector<std::string> ReachableCallbacks(std::vector<std::string> urls,
                                            const std::function<bool(GInetSocketAddress*)>& reachable);

}  // namespace orvik::upnp

#pragma once

// GUPnP makes a NOTIFY for every subscriber at every change and keeps each until it has been answered, so
// what waits for a slow subscriber grows with the rate of changes. So its NOTIFYs are answered here instead,
// on loopback, and what each told is folded into what waits for its subscriber (PendingEvent). One event at a
// time is on its way to a subscriber, in its own sequence; the next tells everything that changed meanwhile.
// Belongs to the main context that it was made on.

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "sources/upnp/pending_event.h"
#include "utility/glib_ptr.h"
#include "utility/glib_source.h"

namespace orvik::upnp {

// UPnP gives a subscriber this long to answer an event.
constexpr std::chrono::seconds kEventDeadline{30};

class EventDeliveries {
 public:
  // `failed` is told of a subscriber whose event failed or went unanswered, after which nothing more is sent
  // to it until the next TakeOver; it is called on the main context, never from inside a call to this.
  using Failed = std::function<void(const std::string& sid, const char* why)>;
  // Whether a NOTIFY that comes in on loopback for the SID, with that SEQ, is one of GUPnP's that has been
  // handed over and not yet answered; any other is answered and left out.
  using Expected = std::function<bool(std::string_view sid, uint32_t sequence)>;
  // Connections to subscribers: in all, and to one address.
  EventDeliveries(size_t connections, size_t connections_per_address, Failed failed, Expected expected);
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

 private:
  struct Subscriber {
    std::vector<std::string> callbacks;
    size_t callback = 0;  // the one tried now
    PendingEvent waiting;
    uint32_t sequence = 0;            // of the next event sent from here
    GCancellable* sending = nullptr;  // while an event is on its way; owned by that event
    AttachedSource deadline;
  };
  struct Sending;

  static void OnLoopback(SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer self);
  static void OnAnswered(GObject* session, GAsyncResult* result, gpointer sending);
  void Told(std::string_view sid, std::string_view property_set, uint32_t order);
  void Send(const std::string& sid, Subscriber& subscriber);
  void Post(const std::string& sid, Subscriber& subscriber, std::string body, uint32_t sequence);
  void Answered(Sending& sending, bool delivered);
  void Fail(std::string sid, const char* why);

  Failed failed_;
  Expected expected_;
  GMainContext* context_;
  GPtr<SoupSession> session_;
  GPtr<SoupServer> loopback_;
  GUri* loopback_uri_ = nullptr;
  std::map<std::string, Subscriber, std::less<>> subscribers_;  // by SID
};

// The HTTP addresses in a CALLBACK header ("<http://a/><http://b/>"), in order.
std::vector<std::string> CallbackUrls(std::string_view header);

// Of those, the ones that name a host by its address and that `reachable` allows, as GUPnP keeps them: a
// subscriber may name any host, a name to look up or this machine's own services, and would have the renderer
// send its events there.
std::vector<std::string> ReachableCallbacks(std::vector<std::string> urls,
                                            const std::function<bool(GInetSocketAddress*)>& reachable);

}  // namespace orvik::upnp

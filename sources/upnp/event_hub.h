#pragma once

// GUPnP sends the events of every context's services on sessions that it does not show, so the events are
// watched in every session of the process, and one hub serves the subscriptions of all contexts: it hands
// each of GUPnP's events to the deliveries (EventDeliveries), and tells the context that granted a SID when
// an event for it has failed. Belongs to the main loop.

#include <libsoup/soup.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sources/upnp/event_deliveries.h"
#include "utility/glib_source.h"

namespace orvik::upnp {

class EventHub {
 public:
  // What the hub asks of the subscriptions of one context.
  class Context {
   public:
    // Whether the SID was granted there.
    virtual bool Holds(std::string_view sid) const = 0;
    // Whether it was granted there and then dropped: its events are then not sent.
    virtual bool Dropped(std::string_view sid) const = 0;
    virtual void Failed(const std::string& sid, const char* why) = 0;
    // GUPnP's events for the SID have all been answered, and at least one has.
    virtual void Quiet(const std::string& sid) = 0;
    // A try to reach the subscriber's callback has ended: Refuses tells what it found.
    virtual void Probed(const std::string& sid) = 0;

   protected:
    ~Context() = default;
  };

  // The process's hub, which `context` joins until it leaves; the hub lasts as long as a context holds it.
  static std::shared_ptr<EventHub> Join(Context& context);
  void Leave(Context& context);

  EventHub();
  ~EventHub();
  EventHub(const EventHub&) = delete;
  EventHub& operator=(const EventHub&) = delete;

  // Whether GUPnP's events for the SID have all been answered, and at least one has: only then does GUPnP
  // forget the subscription when asked.
  bool IsQuiet(std::string_view sid) const;
  // Why an event for a SID that no context had granted yet failed, if one did.
  const char* FailedBefore(std::string_view sid) const;
  // Where the subscriber with the SID asked for its events.
  void SetCallbacks(const std::string& sid, std::vector<std::string> callbacks) {
    deliveries_.SetCallbacks(sid, std::move(callbacks));
  }
  // Whether the subscriber's callback refused the last try to reach it; a new try (EventDeliveries::Probe),
  // and whether one is on its way. The context that holds the SID is told when a try ends.
  bool Refuses(std::string_view sid) const { return deliveries_.Refuses(sid); }
  bool Probe(const std::string& sid, std::chrono::steady_clock::duration heard_within = {}) {
    return deliveries_.Probe(sid, heard_within);
  }
  bool Probing(std::string_view sid) const { return deliveries_.Probing(sid); }
  // Sends nothing more for the SID, but still follows GUPnP's events for it.
  void StopSending(const std::string& sid);
  // The SID is gone from GUPnP too.
  void Forget(const std::string& sid);

 private:
  struct Sid {
    std::map<SoupMessage*, uint32_t> told;  // GUPnP's events for it, between queued and unqueued, by SEQ
    bool told_once = false;                 // one of them has been answered
    const char* failed = nullptr;           // before a context had granted it
    std::chrono::steady_clock::time_point seen;
  };

  static gboolean OnQueued(GSignalInvocationHint*, guint, const GValue* arguments, gpointer self);
  static gboolean OnUnqueued(GSignalInvocationHint*, guint, const GValue* arguments, gpointer self);
  static const char* EventSid(const GValue* arguments);
  Context* Holder(std::string_view sid) const;
  bool Expected(std::string_view sid, uint32_t sequence) const;
  void Failed(const std::string& sid, const char* why);
  void Scan(std::chrono::steady_clock::time_point now);

  std::vector<Context*> contexts_;
  std::map<std::string, Sid, std::less<>> sids_;
  EventDeliveries deliveries_;
  gulong queued_ = 0;
  gulong unqueued_ = 0;
  AttachedSource scan_;
};

}  // namespace orvik::upnp

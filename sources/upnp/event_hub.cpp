/*
 * Hooks the queueing and unqueueing of requests in libsoup sessions and keeps, by SID, the NOTIFYs
 * that are between the two. One that enters goes to the deliveries; when it leaves, the context
 * that holds the SID may learn that none is outstanding. Failures and ended probes come back from
 * the deliveries through callbacks and go to that context. An entry lasts until Forget or, without
 * a holder, until a scan finds it too old.
 */
#include "sources/upnp/event_hub.h"

#include <algorithm>
#include <string>

#include "sources/upnp/event_subscriptions.h"

namespace orvik::upnp {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kScanPeriod = 1s;
// An event for a SID that no context has granted is followed this long, in case the answer that grants it is
// still on its way.
constexpr auto kUngrantedLife = 1min;

// The SEQ that GUPnP gave one of its NOTIFYs.
uint32_t Sequence(SoupMessage* notify) {
  return EventSequence(soup_message_headers_get_one(soup_message_get_request_headers(notify), "SEQ"));
}

}  // namespace

std::shared_ptr<EventHub> EventHub::Join(Context& context) {
  // GLib's emission hooks are the process's, so is the hub that they feed.
  static std::weak_ptr<EventHub> process_hub;
  // Gives null once the last context has let go; the next to join then gets a new hub, without the
  // old SIDs.
  std::shared_ptr<EventHub> hub = process_hub.lock();
  if (!hub) {
    hub = std::make_shared<EventHub>();
    process_hub = hub;
  }
  hub->contexts_.push_back(&context);
  return hub;
}

// SIDs that the context held stay in sids_; without a holder, the next scan drops those first seen
// a minute or more ago.
void EventHub::Leave(Context& context) { std::erase(contexts_, &context); }

EventHub::EventHub()
    : deliveries_(
          kMaxSubscriptions, kMaxSubscriptionsPerAddress,
          [this](const std::string& sid, const char* why) { Failed(sid, why); },
          [this](std::string_view sid, uint32_t sequence) { return Expected(sid, sequence); },
          [this](const std::string& sid) {
            if (Context* holder = Holder(sid)) holder->Probed(sid);
          }) {
  // Signals are registered when the class is initialised, so before any session exists the lookups
  // below would find nothing without this.
  g_type_class_ref(SOUP_TYPE_SESSION);
  queued_ = g_signal_add_emission_hook(g_signal_lookup("request-queued", SOUP_TYPE_SESSION), 0,
                                       &EventHub::OnQueued, this, nullptr);
  unqueued_ = g_signal_add_emission_hook(g_signal_lookup("request-unqueued", SOUP_TYPE_SESSION), 0,
                                         &EventHub::OnUnqueued, this, nullptr);
  scan_ = RunEvery(
      kScanPeriod, [this] { Scan(Clock::now()); }, g_main_context_get_thread_default());
}

// The hooks carry a bare pointer to the hub, so they must not outlast it.
EventHub::~EventHub() {
  g_signal_remove_emission_hook(g_signal_lookup("request-queued", SOUP_TYPE_SESSION), queued_);
  g_signal_remove_emission_hook(g_signal_lookup("request-unqueued", SOUP_TYPE_SESSION), unqueued_);
}

// With SEQ 0 answered 200 and SEQ 1 still queued, told is not empty and this is false; it turns
// true when SEQ 1 leaves, whatever its status.
bool EventHub::IsQuiet(std::string_view sid) const {
  const auto found = sids_.find(sid);
  return found != sids_.end() && found->second.told_once && found->second.told.empty();
}

const char* EventHub::FailedBefore(std::string_view sid) const {
  const auto found = sids_.find(sid);
  return found == sids_.end() ? nullptr : found->second.failed;
}

void EventHub::StopSending(const std::string& sid) { deliveries_.Forget(sid); }

void EventHub::Forget(const std::string& sid) {
  deliveries_.Forget(sid);
  sids_.erase(sid);
}

// A NOTIFY of GUPnP's, not one sent from here, with the SID that it is for.
const char* EventHub::EventSid(const GValue* arguments) {
  auto* message = SOUP_MESSAGE(g_value_get_object(&arguments[1]));
  if (g_strcmp0(soup_message_get_method(message), "NOTIFY") != 0) return nullptr;
  return soup_message_headers_get_one(soup_message_get_request_headers(message), "SID");
}

// Each path returns TRUE, since FALSE would make GLib remove the hook.
gboolean EventHub::OnQueued(GSignalInvocationHint*, guint, const GValue* arguments, gpointer data) {
  auto& self = *static_cast<EventHub*>(data);
  const char* sid = EventSid(arguments);
  if (!sid || self.deliveries_.IsOwn(SOUP_SESSION(g_value_get_object(&arguments[0])))) return TRUE;
  auto* message = SOUP_MESSAGE(g_value_get_object(&arguments[1]));
  auto [entry, made] = self.sids_.try_emplace(sid);
  // Set once, so further events do not lengthen an ungranted SID's minute.
  if (made) entry->second.seen = Clock::now();
  // Recorded before the hand-over, because Expected answers the deliveries from told.
  entry->second.told.emplace(message, Sequence(message));
  const Context* holder = self.Holder(sid);
  if (entry->second.failed || (holder && holder->Dropped(sid))) {
    self.deliveries_.Absorb(message);
  } else {
    self.deliveries_.TakeOver(message, entry->first);
  }
  return TRUE;
}

gboolean EventHub::OnUnqueued(GSignalInvocationHint*, guint, const GValue* arguments, gpointer data) {
  auto& self = *static_cast<EventHub*>(data);
  const char* sid = EventSid(arguments);
  if (!sid || self.deliveries_.IsOwn(SOUP_SESSION(g_value_get_object(&arguments[0])))) return TRUE;
  auto* message = SOUP_MESSAGE(g_value_get_object(&arguments[1]));
  const auto entry = self.sids_.find(sid);
  // Nothing is left to erase when the SID was forgotten while its event was still queued.
  if (entry == self.sids_.end() || entry->second.told.erase(message) == 0) return TRUE;
  entry->second.told_once |= SOUP_STATUS_IS_SUCCESSFUL(soup_message_get_status(message));
  if (!entry->second.told_once || !entry->second.told.empty()) return TRUE;
  if (Context* holder = self.Holder(sid)) holder->Quiet(entry->first);
  return TRUE;
}

// Only GUPnP's own order counts: a SEQ that it has not given, such as the largest, would outrank all that
// it sends after.
bool EventHub::Expected(std::string_view sid, uint32_t sequence) const {
  // With SEQ 4 and 5 outstanding, 5 is expected and 4294967295 is not; nor is 4 once its message
  // has left.
  const auto found = sids_.find(sid);
  return found != sids_.end() && std::ranges::any_of(found->second.told, [sequence](const auto& told) {
           return told.second == sequence;
         });
}

EventHub::Context* EventHub::Holder(std::string_view sid) const {
  const auto holder =
      std::ranges::find_if(contexts_, [sid](const Context* context) { return context->Holds(sid); });
  return holder == contexts_.end() ? nullptr : *holder;
}

// Without a holder the reason waits in the entry: later events are absorbed, and the context that
// grants the SID reads it through FailedBefore.
void EventHub::Failed(const std::string& sid, const char* why) {
  if (Context* holder = Holder(sid)) {
    holder->Failed(sid, why);
  } else if (const auto entry = sids_.find(sid); entry != sids_.end()) {
    // Only the pointer is kept, so the text must outlive the entry.
    entry->second.failed = why;
  }
}

void EventHub::Scan(Clock::time_point now) {
  for (auto entry = sids_.begin(); entry != sids_.end();) {
    // An ungranted SID first seen at 10 s stays through 69 s and goes at the first scan from 70 s
    // on; a held one stays at any age.
    if (now - entry->second.seen < kUngrantedLife || Holder(entry->first)) {
      ++entry;
      continue;
    }
    deliveries_.Forget(entry->first);
    entry = sids_.erase(entry);
  }
}

}  // namespace orvik::upnp

#pragma once

// GUPnP keeps every event subscription that a peer asks for, and every event for a subscriber that does not
// take them, without bound. This caps the subscriptions, in all and for each address, and drops a subscriber
// whose event has failed or waited too long: GUPnP's own unsubscribe is asked of its server, as a subscriber
// would ask it, and frees what it held.

#include <chrono>
#include <optional>
#include <string_view>

struct _GUPnPContext;

namespace orvik::upnp {

constexpr size_t kMaxSubscriptions = 128;
constexpr size_t kMaxSubscriptionsPerAddress = 16;
// An event not taken within this has a subscriber that would let events pile up for it. The event session
// serves two connections to a host at a time, so 16 subscribers on one deaf host wait behind each other.
constexpr std::chrono::seconds kEventDeadline{10};
// Events on their way to one subscriber; one more drops it.
constexpr size_t kMaxPendingEvents = 16;
// How long one attempt to deliver an event may stall, whether connecting or waiting for the answer.
constexpr unsigned kEventStallSeconds = 5;

// Applies the bounds to a context's server and to the session that sends its events, for as long as the
// context lives. Call it on the context's main loop; a second call for the same context does nothing.
void BoundEventSubscriptions(_GUPnPContext* context);

// The duration in a TIMEOUT header ("Second-1800"); none for "Second-infinite" or what is not one.
std::optional<std::chrono::seconds> SubscriptionTimeout(std::string_view header);

}  // namespace orvik::upnp

#pragma once

// GUPnP keeps every event subscription that a peer asks for, and every event for a subscriber that does not
// take them, without bound. This caps the subscriptions, in all and for each address, delivers their events
// itself (EventDeliveries), and drops a subscriber whose events have failed or gone unanswered past UPnP's
// bound, or that answered one with 412, or whose place a new subscription needs while its callback refuses
// connections: GUPnP's own unsubscribe is asked of its server, as a subscriber would ask it, and frees what
// it held. A dropped subscriber's renewal is refused, as that of one that has expired.

#include <chrono>
#include <optional>
#include <string_view>

struct _GUPnPContext;

namespace orvik::upnp {

constexpr size_t kMaxSubscriptions = 128;
constexpr size_t kMaxSubscriptionsPerAddress = 16;

// Applies the bounds to a context's server and to the events of its subscriptions, for as long as the
// context lives. Call it on the context's main loop; a second call for the same context does nothing.
void BoundEventSubscriptions(_GUPnPContext* context);

// The duration in a TIMEOUT header ("Second-1800"); none for "Second-infinite" or what is not one.
std::optional<std::chrono::seconds> SubscriptionTimeout(std::string_view header);

}  // namespace orvik::upnp

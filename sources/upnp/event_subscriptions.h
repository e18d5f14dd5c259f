#pragma once

// GUPnP keeps every event subscription that a peer asks for, and every event for a subscriber that does not
// take them, without bound. This caps the subscriptions, in all and for each address, delivers their events
// itself (EventDeliveries), and drops a subscriber whose events have failed or gone unanswered past UPnP's
// bound, or that answered one with 412, or whose place a new subscription needs while its callback refuses
// connections: GUPnP's own unsubscribe is asked of its server, as a subscriber would ask it, and frees what
// it held. A dropped subscriber's renewal is refused, as that of one that has expired. A new subscription
// that finds every place it could take held waits, a few seconds at most, while the callbacks of those that
// hold them are tried, and takes the place of one that refuses.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string_view>

struct _GUPnPContext;

namespace orvik::upnp {

constexpr size_t kMaxSubscriptions = 128;
constexpr size_t kMaxSubscriptionsPerAddress = 16;
// New subscriptions whose answer waits for those tries, in all and from one address (a control point asks
// for two or three services at once). Each holds one of the server's links meanwhile, so this leaves half
// of them to the others.
constexpr size_t kMaxHeldSubscriptions = 16;
constexpr size_t kMaxHeldSubscriptionsPerAddress = 4;
// How long one waits at most: long enough for the host of an app that has been killed to answer a try with
// a reset, and far within the 30 s or more that control points give a SUBSCRIBE.
constexpr std::chrono::milliseconds kLongestSubscriptionHold{4000};
// A callback reached this lately, by an event or a try, is taken as live and not tried for another address's
// sake: however many new subscriptions come, a subscription's callback that is reached is tried once in this
// time at most.
constexpr std::chrono::seconds kCallbackHeardLately{5};

// Applies the bounds to a context's server and to the events of its subscriptions, for as long as the
// context lives. Call it on the context's main loop; a second call for the same context does nothing.
void BoundEventSubscriptions(_GUPnPContext* context);

// The duration in a TIMEOUT header ("Second-1800"); none for "Second-infinite" or what is not one.
std::optional<std::chrono::seconds> SubscriptionTimeout(std::string_view header);

}  // namespace orvik::upnp

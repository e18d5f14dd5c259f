#pragma once

// GSSDP answers every M-SEARCH that reaches the renderer, each matching resource after a delay of its own
// within the search's MX, which it holds until then. One host that searches without end would so take all the
// answers, and with a long MX the memory and the main loop as well; reading and parsing each of its searches
// alone would take the main loop.

namespace orvik::upnp {

// From now on each GUPnP context answers a bounded number of searches from each address and from all of them
// a second (SearchBudget), and waits at most 5 s before an answer, the longest that UPnP lets a control point
// ask for; any other datagram on its SSDP sockets is dropped unread. While searches for one of its root
// devices are refused, it announces what they searched for instead (root_device_announcer.h). Call it once,
// on the main loop, before the first renderer exists.
void BoundSsdpSearchesOfEveryContext();

}  // namespace orvik::upnp

#pragma once

#include <string_view>

namespace orvik::upnp {

// What every SSDP search begins with; the method and the space after it.
inline constexpr std::string_view kSearchStart = "M-SEARCH ";

// A renderer has no use for any SSDP datagram but a search: not for announcements, which only a control point
// follows, nor for answers, as it never searches. From now on the kernel drops every other datagram that
// arrives on the UDP socket `fd` (and on each descriptor of that socket) before anybody reads it, so that a
// flood of them costs neither a read nor a parse. Datagrams already queued are left as they are. Returns
// whether the kernel took the filter.
bool KeepOnlySearches(int fd);

}  // namespace orvik::upnp

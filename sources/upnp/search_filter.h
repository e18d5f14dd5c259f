#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "utility/answer_budget.h"

namespace orvik::upnp {

// What every SSDP search begins with; the method and the space after it.
inline constexpr std::string_view kSearchStart = "M-SEARCH ";

// A renderer has no use for any SSDP datagram but a search: not for announcements, which only a control point
// follows, nor for answers, as it never searches. From now on the kernel drops every other datagram that
// arrives on the UDP socket `fd` (and on each descriptor of that socket) before anybody reads it, so that a
// flood of them costs neither a read nor a parse. Datagrams already queued are left as they are. Returns
// whether the kernel took the filter.
//
// Linux hands a group's datagram to every socket bound to the group's port, whichever interface it came in
// on, and GSSDP drops those of another interface than its context's only once it has read them: a socket of
// the loopback context on the group heard, and read, every search of the LAN. Given an `interface` (its
// index), the kernel also drops what did not arrive on it; and whatever comes from one of the `unheard`
// addresses, those of the socket's family (IPv4 ones as they are mapped into IPv6): `kMostUnheard` at most,
// past which it fails with EINVAL, as a filter's jumps reach no further.
inline constexpr std::size_t kMostUnheard = 8;
bool KeepOnlySearches(int fd, unsigned interface = 0, std::span<const AnswerBudget::Address> unheard = {});

}  // namespace orvik::upnp

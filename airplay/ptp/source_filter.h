#pragma once

#include <linux/filter.h>

#include <span>
#include <vector>

#include "airplay/ptp/link_layer_address.h"

namespace airplay::ptp {

// More distinct peers than a group ever has; past this the kernel is left to pass every datagram, and the
// port alone sorts them out.
inline constexpr size_t kMaxFilteredSources = 64;

// A socket filter for a dual-stack UDP socket that passes only datagrams from the given addresses, so that
// the kernel drops the rest before they take room in the socket's queue. Empty past kMaxFilteredSources
// distinct addresses.
std::vector<sock_filter> SourceFilterProgram(std::span<const LinkLayerAddress> admitted);

// Replaces the socket's filter with one that admits only these sources; false, with errno, when the kernel
// refuses it.
bool AdmitOnlyFrom(int socket, std::span<const LinkLayerAddress> admitted);

}  // namespace airplay::ptp

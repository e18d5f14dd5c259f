#pragma once

#include <vector>

#include "airplay/support/net/socket_address.h"

namespace airplay {

// The addresses of a host, with port 0, from the system's resolver. Blocks. Empty on failure.
std::vector<sockaddr_ip> ResolveHostName(const std::string& name);

}  // namespace airplay

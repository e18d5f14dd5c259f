#pragma once

// The module "mDNS": a small responder of the client's own that makes the device visible as
// "_spotify-connect._tcp". It starts on MDNS_START once HOSTNAME has given it a name, and withdraws the
// service while paused, without a network, and at shutdown.

#include "spotify/core/core.h"

namespace orvik::spotify {

int mdns_module_init(CoreModule& module);
int mdns_module_shutdown(CoreModule& module);

}  // namespace orvik::spotify

#pragma once

#include <string>
#include <vector>

#include "bus/source/bus_session.h"

namespace orvik::upnp {

struct NetworkInterface {
  const char* kind;  // "ethernet" or "wireless"
  std::string name;
};

// Writes this device's identity into the template from which rygel builds the description that it serves.
// The UDN comes from the first interface that has a MAC address. A failure is logged.
void set_renderer_info(const BusSession& session, const std::vector<NetworkInterface>& interfaces,
                       const std::string& model_url);

}  // namespace orvik::upnp

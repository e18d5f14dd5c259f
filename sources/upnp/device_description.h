#pragma once

#include <string>
#include <vector>

#include "bus/source/bus_session.h"

struct _RygelPlugin;

namespace orvik::upnp {

struct NetworkInterface {
  const char* kind;  // "ethernet" or "wireless"
  std::string name;
};

// Writes this device's identity into a copy of rygel's template, from which rygel builds the description that
// it serves. The copy is the renderer's own, in its configuration folder: rygel's files stay as its package
// has them. The UDN comes from the first interface that has a MAC address. A failure is logged, and leaves no
// copy.
void set_renderer_info(const BusSession& session, const std::vector<NetworkInterface>& interfaces,
                       const std::string& model_url);

// Points rygel's renderer at the copy that set_renderer_info wrote; without one, rygel serves its template
// unchanged. Call before rygel meets its first network interface, when it reads the template.
void UseRendererDescription(_RygelPlugin* plugin);

}  // namespace orvik::upnp

#pragma once

// rygel hands each root device that it makes to its plugin's class, and to nothing else that is public. This
// is where the workarounds for rygel learn of them.

#include <rygel-core.h>

#include <functional>
#include <vector>

#include "utility/glib_ptr.h"

namespace orvik::upnp {

using RootDeviceHearer = std::function<void(RygelRootDevice* device)>;

// From now on `hear` is called with each root device that rygel makes for a plugin whose root devices are
// handed on, its services made. Call it once for each hearer. Main loop.
void HearRootDevices(RootDeviceHearer hear);
// Hands each root device that rygel makes for a plugin of `plugin`'s class on to the hearers. Calling it
// again is harmless. Main loop.
void HandOnRootDevicesOf(RygelPlugin* plugin);

// The device's services, as GUPnP made them from rygel's types.
std::vector<GPtr<GObject>> ServicesOf(RygelRootDevice* device);

}  // namespace orvik::upnp

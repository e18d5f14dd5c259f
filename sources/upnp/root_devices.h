#pragma once

// rygel hands each root device that it makes to its plugin's class, and to nothing else that is public. This
// is where the renderer's mends learn of them.

#include <rygel-core.h>

#include <vector>

#include "utility/glib_ptr.h"

namespace orvik::upnp {

using RootDeviceHearer = void (*)(RygelRootDevice* device);

// From now on `hear` is called with each root device that rygel makes for a plugin of `plugin`'s class, its
// services made. A hearer already added is not added again. Main loop.
void HearEachRootDevice(RygelPlugin* plugin, RootDeviceHearer hear);

// The device's services, as GUPnP made them from rygel's types.
std::vector<GPtr<GObject>> ServicesOf(RygelRootDevice* device);

}  // namespace orvik::upnp

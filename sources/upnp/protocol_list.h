#pragma once

// rygel's connection manager lists what the renderer takes (GetProtocolInfo's Sink, and the SinkProtocolInfo
// that it events) beginning with two empty entries, which control points read as entries without a content
// format. Here it lists them without.

#include <rygel-core.h>

#include <string>
#include <string_view>

namespace orvik::upnp {

// The comma-separated list less its empty entries.
std::string WithoutEmptyEntries(std::string_view list);

// Hears each root device (root_devices.h).
void ListSinkProtocolsWithoutGaps(RygelRootDevice* device);

}  // namespace orvik::upnp

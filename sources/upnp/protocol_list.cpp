/*
 * Rebuilds a comma-separated list without its empty entries and swaps the result into connection
 * managers among a root device's services.
 */
#include "sources/upnp/protocol_list.h"

#include "sources/upnp/root_devices.h"
#include "utility/text.h"

namespace orvik::upnp {

std::string WithoutEmptyEntries(std::string_view list) {
  std::string kept;
  for (const std::string_view entry : Split(list, ',')) {
    if (entry.empty()) continue;
    // Tests what was kept, not the position in the list, so ",,a,,b" becomes "a,b" without a
    // leading comma.
    if (!kept.empty()) kept += ',';
    kept += entry;
  }
  return kept;
}

// rygel's connection manager answers GetProtocolInfo, and its events, from the field that it fills once.
void ListSinkProtocolsWithoutGaps(RygelRootDevice* device) {
  for (const auto& service : ServicesOf(device)) {
    if (!RYGEL_IS_CONNECTION_MANAGER(service.get())) continue;
    auto* const manager = RYGEL_CONNECTION_MANAGER(service.get());
    if (!manager->sink_protocol_info) continue;
    const std::string list = WithoutEmptyEntries(manager->sink_protocol_info);
    // Freed only after the filtered copy was read from it; g_strdup keeps the field releasable
    // with g_free.
    g_free(manager->sink_protocol_info);
    manager->sink_protocol_info = g_strdup(list.c_str());
  }
}

}  // namespace orvik::upnp

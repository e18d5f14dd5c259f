#pragma once

// This device's four plug-ins, all built on the bridge. There can be one of each at a time.

#include "roon/raat/device.h"
#include "roon/raat/plugins/output_plugin.h"
#include "roon/raat/plugins/source_selection_plugin.h"
#include "roon/raat/plugins/transport_plugin.h"
#include "roon/raat/plugins/volume_plugin.h"

namespace orvik::roon {

// Each keeps a reference to its configuration. Destroying one takes its callbacks back from the bridge, but
// does not wait for one that is running.
RC__Status RAAT__orvik_output_plugin_new(RAAT__Device& device, json_t* config,
                                         std::unique_ptr<RAAT__OutputPlugin>& out);
RC__Status RAAT__orvik_volume_plugin_new(RAAT__Device& device, json_t* config,
                                         std::unique_ptr<RAAT__VolumePlugin>& out);
RC__Status RAAT__orvik_source_selection_plugin_new(RAAT__Device& device, json_t* config,
                                                   std::unique_ptr<RAAT__SourceSelectionPlugin>& out);
RC__Status RAAT__orvik_transport_plugin_new(RAAT__Device& device, json_t* config,
                                            std::unique_ptr<RAAT__TransportPlugin>& out);

}  // namespace orvik::roon

#pragma once

#include <functional>
#include <string>
#include <vector>

#include "roon/raat/info.h"

namespace orvik::roon {

struct RAAT__Discovery;
struct RAAT__Server;
class RAAT__OutputPlugin;
class RAAT__SourceSelectionPlugin;
class RAAT__TransportPlugin;
class RAAT__VolumePlugin;

// The endpoint: one event loop with discovery and the server on it, the device's description, and the
// plug-ins that sessions bind to. The thread that runs it owns the loop; the other functions serve any
// thread.
struct RAAT__Device;

// Not while it runs.
void RAAT__device_delete(RAAT__Device* device);
using RAAT__DevicePtr = RC__Owner<RAAT__Device, RAAT__device_delete>;
// The log must outlive the device.
RC__Status RAAT__device_new(RAAT__Log& log, RAAT__DevicePtr& out);

// Phase 0 starts listening and announces the device; phase 1 runs the loop until the device is stopped.
RC__Status RAAT__device_run(RAAT__Device& device);
RC__Status RAAT__device_run_phase0(RAAT__Device& device);
RC__Status RAAT__device_run_phase1(RAAT__Device& device);
RC__Status RAAT__device_stop(RAAT__Device& device);

// Moves the server to a new port.
void RAAT__device_rebind(RAAT__Device& device);
// Takes effect at the next run.
void RAAT__device_disable_discovery(RAAT__Device& device);

RAAT__Log& RAAT__device_get_log(RAAT__Device& device);
RAAT__Info& RAAT__device_get_info(RAAT__Device& device);
RAAT__Server& RAAT__device_get_server(RAAT__Device& device);
RAAT__Discovery& RAAT__device_get_discovery(RAAT__Device& device);

// The plug-ins are not owned, and must outlive the sessions. An empty slot is null.
void RAAT__device_set_output_plugin(RAAT__Device& device, RAAT__OutputPlugin* plugin);
void RAAT__device_set_volume_plugin(RAAT__Device& device, RAAT__VolumePlugin* plugin);
void RAAT__device_set_source_selection_plugin(RAAT__Device& device, RAAT__SourceSelectionPlugin* plugin);
void RAAT__device_set_transport_plugin(RAAT__Device& device, RAAT__TransportPlugin* plugin);
RAAT__OutputPlugin* RAAT__device_get_output_plugin(RAAT__Device& device);
RAAT__VolumePlugin* RAAT__device_get_volume_plugin(RAAT__Device& device);
RAAT__SourceSelectionPlugin* RAAT__device_get_source_selection_plugin(RAAT__Device& device);
RAAT__TransportPlugin* RAAT__device_get_transport_plugin(RAAT__Device& device);

// Hears whenever the set of the connected controllers' types changes. It may use the device.
using RAAT__ClientTypesCallback = std::function<void(const std::vector<std::string>& types)>;
void RAAT__device_set_client_types_callback(RAAT__Device& device, RAAT__ClientTypesCallback callback);
void RAAT__device_notify_client_type(RAAT__Device& device, const std::string& type, bool added);

}  // namespace orvik::roon

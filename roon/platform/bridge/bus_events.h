#pragma once

// What the player and the platform tell the bridge, on the "loop" thread.

#include "bus/ovdbus.h"

namespace orvik::roon {

OVDBusClientCallbacks client_callbacks();
OVDBusComponentParams component_params();

}  // namespace orvik::roon

#pragma once

// How the two programs register on the component bus.

#include "bus/ovdbus_types.h"

namespace quarn {

inline constexpr char kPlayerComponentId[] = "divadarodudu";   // zorev-connectd, which plays
inline constexpr char kControlComponentId[] = "zorevcontrol";  // zorev-bridged, which steers

// The request mask of both.
inline constexpr uint32_t kTransportRequests = OVDBUS_REQUEST_NEXT | OVDBUS_REQUEST_PREVIOUS |
                                               OVDBUS_REQUEST_STOP | OVDBUS_REQUEST_PAUSE |
                                               OVDBUS_REQUEST_RESUME | OVDBUS_REQUEST_SEEK;

}  // namespace quarn

#pragma once

#include "spotify/core/log.h"

namespace orvik::spotify {

// The integration's own log category. Unless registered with the client, it keeps this level.
inline SpTraceObject trace_obj_app{kLogInfo, "app"};

}  // namespace orvik::spotify

#define APP_LOG(message_level, ...) SP_LOG_TO(::orvik::spotify::trace_obj_app, message_level, __VA_ARGS__)

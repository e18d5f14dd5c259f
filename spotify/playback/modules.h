#pragma once

// The playback entries of the module table. Each init returns 0 or kErrNoMemory.

#include "spotify/core/core.h"

namespace orvik::spotify {

int mediaout_init(CoreModule& module);
int streamer_init(CoreModule& module);
int trackplayback_init(CoreModule& module);

}  // namespace orvik::spotify

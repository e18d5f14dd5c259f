#pragma once

#include "spotify/connection/hermes.h"
#include "spotify/playback/report/evs_messages.h"

namespace orvik::spotify {

// Posts one of the five events to the service; false when it could not be queued. There is no retry. Without
// a callback, a refusal is only logged.
template <typename Event>
bool evs_send(Event event, HermesCallback callback = {});

}  // namespace orvik::spotify

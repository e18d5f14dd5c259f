#pragma once

#include "spotify/playback/protocol/state_messages.h"

namespace orvik::spotify {

// Logs a command with all its states, under a label such as "REPLACE".
void trackplayback_log_state_machine(const char* label, const ReplaceStateCommand& command);

}  // namespace orvik::spotify

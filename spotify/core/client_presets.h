#pragma once

// Presets: opaque data from the service with which a button of the device can later start the same music.

#include "spotify/core/client_state.h"
#include "utility/bytes.h"

namespace orvik::spotify {

// Asks for the subscribed preset's present data, which then goes to on_save_preset.
void SendPresetSubscription(ClientState& client);
void SendPlayPreset(ClientState& client, ByteView data, uint32_t position_ms, int alias_index);

}  // namespace orvik::spotify

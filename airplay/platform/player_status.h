#pragma once

#include <cstdint>

#include "bus/ovdbus.h"

namespace airplay {

// What the player last reported. It belongs to the "loop" thread.
struct PlayerStatus {
  OVDBusPlaybackState playback_state = OVDBUS_IDLE_STATE;
  bool is_current_component = false;  // The player's current item is ours.
  uint32_t poll_period_ms = 0;
};

}  // namespace airplay

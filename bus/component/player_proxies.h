#pragma once

#include <string>

#include "bus/codegen/ovkdbus_codegen_component.h"
#include "bus/codegen/ovkdbus_codegen_component_control.h"
#include "bus/codegen/ovkdbus_codegen_component_playback.h"
#include "bus/codegen/ovkdbus_codegen_playable.h"
#include "bus/codegen/ovkdbus_codegen_player_queue.h"
#include "bus/codegen/ovkdbus_codegen_player_state.h"
#include "utility/glib_ptr.h"

namespace orvik {

// A component's view of the player's objects. Complete and unchanging once registration has succeeded.
struct PlayerProxies {
  GPtr<OVKDBusComponent> component;
  GPtr<OVKDBusPlayerState> player_state;
  GPtr<OVKDBusPlayerQueue> player_queue;
  GPtr<OVKDBusComponentControl> control;
  GPtr<OVKDBusComponentPlayback> playback;
  GPtr<GDBusObjectManager> playable_manager;
};

// "/com/vantrell/component/raat" gives "raat".
inline std::string ComponentIdOfPath(const std::string& path) { return path.substr(path.rfind('/') + 1); }

}  // namespace orvik

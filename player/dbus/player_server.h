#pragma once

#include <string>

#include "player/core/ovkplayer.h"
#include "player/dbus/ovkplayable_publisher_dbus.h"
#include "player/dbus/ovkplayer_dbus_component.h"
#include "player/dbus/ovkplayer_dbus_player_queue.h"
#include "player/dbus/ovkplayer_dbus_player_state.h"
#include "utility/gdbus.h"
#include "utility/main_loop.h"

namespace orvik {

// The player on the bus. Losing the name, or not getting it, quits the loop.
class PlayerServer {
 public:
  PlayerServer(GDBusConnection* connection, MainLoop& loop, const std::string& plugin_mute_name,
               int64_t latency_time_us);

 private:
  OVKPlayerAPI& StartPlayer(int64_t latency_time_us);

  // The order matters. The name is asked for last, so that whoever sees it finds every object; but it is
  // given up last too, so that a successor finds the sound card free. No bus object outlives the player.
  std::optional<OwnedBusName> name_;
  OVKPlayer player_;
  OVKPlayerDBusState dbus_state_;
  const ServiceContext context_;
  OVKPlayerDBusPlayerState player_state_{context_};
  OVKPlayerDBusPlayerQueue player_queue_{context_};
  OVKPlayerDBusComponent component_{context_};
  OVKPlayablePublisherDBus publisher_{context_};
};

}  // namespace orvik

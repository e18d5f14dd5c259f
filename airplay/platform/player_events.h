#pragma once

#include <cstdint>
#include <string>

#include "airplay/platform/commanded_server.h"
#include "airplay/platform/device_volume.h"
#include "airplay/platform/player_commands.h"
#include "airplay/platform/player_status.h"
#include "bus/ovdbus.h"

namespace airplay {

// Our id on the bus, as client and as component.
inline constexpr char kComponentId[] = "airplay";

// Turns what happens at the player and on the front panel into commands to the sender, which owns the
// play queue. Everything runs on the "loop" thread.
class PlayerEvents {
 public:
  PlayerEvents(OVDBusHandle handle, PlayerStatus& player, PlayerCommands& commands, DeviceVolume& volume,
               CommandedServer& server)
      : handle_(handle), player_(player), commands_(commands), volume_(volume), server_(server) {}

  OVDBusComponentParams ComponentParams();

 private:
  void on_becameactive();
  void on_becameinactive();
  void on_playablechanged(const char* old_id, const char* old_uid, const char* new_id, const char* new_uid);
  void on_playerstate(OVDBusPlaybackState state);
  void on_current_master(const char* id);
  void on_volume(int32_t percent, bool mute, const char* id);
  void on_repeat(OVDBusQueueRepeat mode);
  void on_shuffle(bool enable);
  void on_request(OVDBusRequest request, uint32_t argument);

  const OVDBusHandle handle_;
  PlayerStatus& player_;
  PlayerCommands& commands_;
  DeviceVolume& volume_;
  CommandedServer& server_;
  std::string current_master_;
  bool shuffle_enabled_ = false;
  OVDBusQueueRepeat repeat_mode_ = OVDBUS_QUEUE_REPEAT_OFF;
};

}  // namespace airplay

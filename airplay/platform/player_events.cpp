/*
 * Receives the player's callbacks from the bus and passes on to the AirPlay sender those that it
 * has to act on. ComponentParams registers the handlers with this as their data, so the object
 * must stay in place while the bus can call it. The handlers remember the last master, repeat mode
 * and shuffle state and act on a difference, which keeps repeated reports from becoming repeated
 * commands. They also maintain the playback state and the current-item flag that PlayerCommands
 * checks before its own bus calls.
 */
#include "airplay/platform/player_events.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "airplay/receiver/server/server_commands.h"
#include "bus/source/member_callback.h"

namespace airplay {
namespace {

using orvik::kCallback;

struct RequestRoute {
  OVDBusRequest request;
  const char* name;
  void (*command)(AirPlayReceiverServer&);
};

// Seek has no row here, so on_request logs it and does nothing more.
constexpr RequestRoute kRequestRoutes[] = {
    {OVDBUS_REQUEST_NEXT, "OVDBUS_REQUEST_NEXT", AirPlayReceiverServerCommandNextTrack},
    {OVDBUS_REQUEST_PREVIOUS, "OVDBUS_REQUEST_PREVIOUS", AirPlayReceiverServerCommandPreviousTrack},
    {OVDBUS_REQUEST_STOP, "OVDBUS_REQUEST_STOP", AirPlayReceiverServerCommandDeselectSource},
    {OVDBUS_REQUEST_PAUSE, "OVDBUS_REQUEST_PAUSE", AirPlayReceiverServerCommandPause},
    {OVDBUS_REQUEST_RESUME, "OVDBUS_REQUEST_RESUME", AirPlayReceiverServerCommandPlay},
};

// Seeking is claimed, and then ignored, so that the player does not try it on the socket.
constexpr uint32_t kRequestMask = OVDBUS_REQUEST_NEXT | OVDBUS_REQUEST_PREVIOUS | OVDBUS_REQUEST_STOP |
                                  OVDBUS_REQUEST_PAUSE | OVDBUS_REQUEST_RESUME | OVDBUS_REQUEST_SEEK;

}  // namespace

OVDBusComponentParams PlayerEvents::ComponentParams() {
  return {.is_controller = false,
          .request_bitmask = kRequestMask,
          .ctrl_callbacks = {.on_current_master = kCallback<&PlayerEvents::on_current_master>,
                             .on_playerstate = kCallback<&PlayerEvents::on_playerstate>,
                             .on_shuffle = kCallback<&PlayerEvents::on_shuffle>,
                             .on_repeat = kCallback<&PlayerEvents::on_repeat>,
                             .on_volume = kCallback<&PlayerEvents::on_volume>,
                             .on_request = kCallback<&PlayerEvents::on_request>,
                             .data = this},
          .status_callbacks = {.on_becameactive = kCallback<&PlayerEvents::on_becameactive>,
                               .on_becameinactive = kCallback<&PlayerEvents::on_becameinactive>,
                               .on_playablechanged = kCallback<&PlayerEvents::on_playablechanged>,
                               .data = this}};
}

void PlayerEvents::on_becameactive() {
  // Set before the flush is queued, since player_command_metadata_flush gives up while this is
  // false.
  player_.is_current_component = true;
  // Senders name the track right behind RECORD: too late for the play request, too early for a flush.
  commands_.orvik_metadata_flush();
}

void PlayerEvents::on_becameinactive() { player_.is_current_component = false; }

// After a crash the player still holds the mastership and the item of the previous raopd, so a new session
// brings neither a new master nor a "became active".
void PlayerEvents::on_playablechanged(const char*, const char*, const char*, const char*) {
  // Without this, a later loss of the mastership would not look like one to on_current_master, and
  // the sender would not be deselected.
  if (ovdbus_is_current_master(handle_)) current_master_ = kComponentId;
  if (!player_.is_current_component && ovdbus_is_current_component(handle_)) on_becameactive();
}

void PlayerEvents::on_playerstate(OVDBusPlaybackState state) {
  ovdbus_log(OVDBUS_VERBOSE, "on_playerstate: %d\n", state);
  player_.playback_state = state;
}

void PlayerEvents::on_current_master(const char* id) {
  ovdbus_log(OVDBUS_VERBOSE, "on_current_master: %s\n", id);
  // Only the step away from us counts: "airplay" to another id deselects the sender, while
  // "airplay" to "airplay", or a change between two other ids, sends nothing.
  const bool was_master = std::exchange(current_master_, id) == kComponentId;
  if (was_master && current_master_ != kComponentId) {
    server_.Command(AirPlayReceiverServerCommandDeselectSource);
  }
}

void PlayerEvents::on_volume(int32_t percent, bool mute, const char* id) {
  ovdbus_log(OVDBUS_VERBOSE, "on_volume: %d %d %s\n", percent, mute, id);
  const auto level = static_cast<uint32_t>(std::max(percent, 0));
  // A change under our own id is not sent back to the sender, and NoteHardVolume does not hear of
  // it either. For other ids its answer decides whether the sender is told.
  if (std::string_view(id) == kComponentId || !volume_.NoteHardVolume(level)) return;
  server_.Command([level](AirPlayReceiverServer& server) {
    AirPlayReceiverServerCommandVolume(server, static_cast<float>(utils_volume_percent_to_db(level)));
  });
}

void PlayerEvents::on_repeat(OVDBusQueueRepeat mode) {
  ovdbus_log(OVDBUS_VERBOSE, "on_repeat: %d\n", mode);
  // The sender gets a toggle, not the mode itself, so a report of the mode already held must not
  // send one. A first report of OVDBUS_QUEUE_REPEAT_OFF is such a case, as that is the initial
  // value.
  if (std::exchange(repeat_mode_, mode) == mode) return;
  ovdbus_log(OVDBUS_VERBOSE, "on_repeat: send repeat toggle\n");
  server_.Command(AirPlayReceiverServerCommandRepeatToggle);
}

void PlayerEvents::on_shuffle(bool enable) {
  ovdbus_log(OVDBUS_VERBOSE, "on_shuffle: %d->%d\n", shuffle_enabled_, enable);
  // From the initial false, the reports true, true, false send two toggles, for the first and the
  // third.
  if (std::exchange(shuffle_enabled_, enable) == enable) return;
  ovdbus_log(OVDBUS_VERBOSE, "on_shuffle: send shuffle toggle\n");
  server_.Command(AirPlayReceiverServerCommandShuffleToggle);
}

void PlayerEvents::on_request(OVDBusRequest request, uint32_t argument) {
  ovdbus_log(OVDBUS_INFO, "on_request: %d argument: %u\n", request, argument);
  if (!ovdbus_is_current_component(handle_)) return;
  for (const RequestRoute& route : kRequestRoutes) {
    if (route.request != request) continue;
    ovdbus_log(OVDBUS_INFO, "on_request: %s\n", route.name);
    server_.Command(route.command);
  }
  // A stop takes two steps: the route above deselects the sender, and this ends playback at the
  // player itself.
  if (request == OVDBUS_REQUEST_STOP) ovdbus_stop(handle_);
}

}  // namespace airplay

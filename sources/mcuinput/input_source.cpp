/*
 * Turns input selections and player events into queued commands that run on the main loop. A
 * selection queues a start, a stop request queues a delayed stop, and losing the player queues a
 * switch to the media input; run_command carries them out. The callbacks keep active_ and
 * was_master_ up to date, and these decide which player events count. Connect comes before
 * setup_component, which registers the callbacks and reads the starting values of both flags.
 */
#include "sources/mcuinput/input_source.h"

#include "bus/source/member_callback.h"
#include "sources/mcuinput/platform_input.h"

namespace orvik::mcuinput {
namespace {

using namespace std::chrono_literals;

constexpr char kComponentId[] = "mcuinput";
// Lets a selection that follows the stop arrive first, so the hardware does not pass through the media input.
constexpr auto kStopDelay = 300ms;
// Claiming every transport request keeps the player from acting on the silent item itself.
constexpr uint32_t kRequestMask = OVDBUS_REQUEST_NEXT | OVDBUS_REQUEST_PREVIOUS | OVDBUS_REQUEST_STOP |
                                  OVDBUS_REQUEST_PAUSE | OVDBUS_REQUEST_PAUSE_TOGGLE | OVDBUS_REQUEST_RESUME |
                                  OVDBUS_REQUEST_SEEK;

}  // namespace

bool InputSource::Connect() {
  return session_.Connect(kComponentId,
                          {.on_playerrestarted = kCallback<&InputSource::on_playerrestarted>, .data = this});
}

// Runs at startup and again after a player restart. The flags are read only once registration has
// succeeded; on failure they keep their old values.
bool InputSource::setup_component() {
  const bool registered = session_.Register({
      .request_bitmask = kRequestMask,
      .ctrl_callbacks = {.on_current_master = kCallback<&InputSource::on_current_master>,
                         .on_request = kCallback<&InputSource::on_request>,
                         .data = this},
      .status_callbacks = {.on_becameactive = kCallback<&InputSource::on_becameactive>,
                           .on_becameinactive = kCallback<&InputSource::on_becameinactive>,
                           .data = this},
  });
  if (!registered) {
    ovdbus_log(OVDBUS_CRITICAL, "setup_component: Failed to initialize component\n");
    return false;
  }
  // After a crash the input is still selected, and the player has no change to announce.
  was_master_ = ovdbus_is_current_master(session_.handle());
  active_ = ovdbus_is_current_component(session_.handle());
  return true;
}

void InputSource::on_handle_set_input(const Input& input) {
  ovdbus_log(OVDBUS_INFO, "on_handle_set_input: %s %s %s\n", input.id.c_str(), input.name.c_str(),
             input.type.c_str());
  const Command start{PlayerCommandStartPlayback, input};
  // A start that still waits takes the new input, so choosing A and then B in quick succession
  // plays only B. Otherwise the start joins the end of the queue and, despite its delay of 0 ms,
  // runs after a stop that is still waiting.
  if (commands_.Replace(start)) {
    ovdbus_log(OVDBUS_INFO, "Replace delayed start input\n");
  } else {
    delayed_command(0ms, start);
  }
}

const char* InputSource::Name(CommandType type) {
  switch (type) {
    case PlayerCommandStartPlayback:
      return "PlayerCommandStartPlayback";
    case PlayerCommandSwitchToMedia:
      return "PlayerCommandSwitchToMedia";
    case PlayerCommandStopPlayback:
      return "PlayerCommandStopPlayback";
  }
  return "Unknown";
}

void InputSource::delayed_command(std::chrono::milliseconds delay, Command command) {
  ovdbus_log(OVDBUS_INFO, "delayed_command: Schedule %s in %d ms\n", Name(command.type),
             static_cast<int>(delay.count()));
  commands_.Push(delay, std::move(command));
}

void InputSource::run_command(const Command& command) {
  switch (command.type) {
    case PlayerCommandStartPlayback:
      return StartPlayback(command.input);
    case PlayerCommandStopPlayback:
      return StopPlayback();
    case PlayerCommandSwitchToMedia:
      ovdbus_log(OVDBUS_INFO, "PlayerCommandSwitchToMedia\n");
      return SelectMediaInput();
  }
}

void InputSource::StartPlayback(const Input& input) {
  ovdbus_log(OVDBUS_INFO, "PlayerCommandStartPlayback: %s\n", input.name.c_str());
  ovdbus_master(session_.handle());
  // The metadata borrows the characters of input.name, so input has to live until ovdbus_play
  // returns.
  const OVDBusMetadata metadata{.track_name = input.name.c_str()};
  ovdbus_play(session_.handle(), OVDBUS_NULL_PLAYBACK, "", &metadata, nullptr);
}

void InputSource::StopPlayback() {
  ovdbus_log(OVDBUS_INFO, "PlayerCommandStopPlayback\n");
  ovdbus_stop(session_.handle());
  // Say a stop is queued at 0 ms and a selection arrives at 100 ms: its start waits behind the
  // stop, is found here at 300 ms, and no switch to media is queued. Without such a start the
  // hardware goes back to the media input.
  const bool start_pending = commands_.Contains(PlayerCommandStartPlayback);
  ovdbus_log(OVDBUS_INFO, "PlayerCommandStopPlayback: start_pending: %d\n", start_pending);
  if (!start_pending) delayed_command(0ms, {PlayerCommandSwitchToMedia});
}

void InputSource::on_playerrestarted() {
  ovdbus_log(OVDBUS_WARNING, "player restarted\n");
  // Cleared here because setup_component leaves active_ alone when registration fails. The switch
  // to media below is made whatever setup_component returns, and directly rather than through the
  // queue.
  active_ = false;
  setup_component();
  SelectMediaInput();
}

void InputSource::on_current_master(const char* id) {
  const bool is_master = std::string_view(id) == kComponentId;
  // Only the step from holding the player to not holding it counts. The ids "mcuinput", "x", "x"
  // queue one switch, at the first "x".
  if (was_master_ && !is_master) delayed_command(0ms, {PlayerCommandSwitchToMedia});
  was_master_ = is_master;
}

void InputSource::on_request(OVDBusRequest request, uint32_t) {
  // The other requests claimed by the mask end here without effect, and so does a stop while
  // another component's item is current.
  if (request != OVDBUS_REQUEST_STOP || !active_) return;
  ovdbus_log(OVDBUS_INFO, "on_request: OVDBUS_REQUEST_STOP\n");
  // active_ remains true until the player reports the change, so a repeated stop request gets this
  // far. It neither adds a second stop nor restarts the delay of the first.
  if (!commands_.Contains(PlayerCommandStopPlayback)) {
    delayed_command(kStopDelay, {PlayerCommandStopPlayback});
  }
}

}  // namespace orvik::mcuinput

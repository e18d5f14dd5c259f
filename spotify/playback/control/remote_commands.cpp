/*
 * Carries out the service's pushed commands and its answers to state updates. A pushed command is
 * decoded into tmp_replace_cmd_, checked against model_.reference, installed in the model and then
 * passed to the player or the observer. Commands that start from another state go to conflicts_,
 * whose answer returns through Settle and takes the same path as a pushed replacement.
 * HandleStateAnswer is stricter: an answer that doesn't fit the local state is dropped without a
 * conflict.
 */
#include "spotify/playback/control/remote_commands.h"

#include <utility>

#include "spotify/core/api_callbacks.h"
#include "spotify/playback/control/command_log.h"
#include "spotify/playback/device/device_alias.h"
#include "spotify/playback/protocol/control_messages.h"

namespace orvik::spotify {
namespace {

using enum CoreEventKind;

void OnSetVolume(ByteView body) {
  SetVolumeCommand command;
  if (pb_decode(command, body)) {
    core_raise_event(CONNECT_SET_VOLUME, command.volume);
  } else {
    SP_LOG(kLogError, "Failed to decode SetVolumeCommand: %s", pb_last_error());
    SP_ASSERT_FAILED("SetVolumeCommand failed");
  }
}

}  // namespace

RemoteCommands::RemoteCommands(ServiceLink& link, PlaybackModel& model, StateReporter& reporter,
                               StatePlayer& player, Observer& observer)
    : link_(link),
      model_(model),
      reporter_(reporter),
      player_(player),
      observer_(observer),
      conflicts_(link, model, [this](const StateConflictResponse& response) { Settle(response); }) {}

void RemoteCommands::trackplayback_handle_push(std::string_view command, ByteView body) {
  Positions& positions = model_.positions;
  positions.previous.reset();
  if (model_.active)
    positions.previous = positions.last_stop() != 0 ? positions.last_stop() : positions.current();
  SP_LOG(kLogInfo, "Got %.*s from hwptp", SP_TEXT_ARGS(command));

  // Called only in the branches that need it, so other commands don't touch tmp_replace_cmd_.
  // State commands that arrive before login are dropped here; volume, logout and ping are handled
  // regardless.
  const auto decoded = [&] { return link_.logged_in && decode_replace_state_command(body); };
  if (command == "replace_state") {
    if (decoded()) OnReplaceState();
  } else if (command == "observe_state") {
    if (decoded()) OnObserveState();
  } else if (command == "stop_and_observe") {
    if (decoded()) OnStopAndObserve();
  } else if (command == "set_volume") {
    OnSetVolume(body);
  } else if (command == "log_out") {
    core_raise_event(LOGOUT_REQUESTED);
  } else if (command == "ping") {
    reporter_.Report(UpdateReason::kPing);
  } else {
    SP_LOG(kLogError, "Got unknown command from HWPTP: %.*s", SP_TEXT_ARGS(command));
  }
}

bool RemoteCommands::decode_replace_state_command(ByteView body) {
  if (pb_decode(tmp_replace_cmd_, body)) return true;
  SP_LOG(kLogError, "Failed to decode ReplaceStateCommand: %s", pb_last_error());
  return SP_ASSERT_FAILED("ReplaceStateCommand failed");
}

void RemoteCommands::OnReplaceState() {
  if (!apply_replace_state_command(tmp_replace_cmd_)) return;
  // Read before the player acts on the new state, while the stream that was playing can still give
  // its position. The result replaces the previous position noted when the push arrived.
  model_.positions.trackplayback_read_position("replace state");
  player_.trackplayback_play_new_state_machine(ApplyMode::kCommand);
  CheckNotDummy();
}

// True when a state has become current; false for a conflict or a stop.
bool RemoteCommands::apply_replace_state_command(const ReplaceStateCommand& command) {
  trackplayback_log_state_machine("REPLACE", command);
  SP_ASSERT_AS(!command.state_machine.state_machine_id.empty(),
               "tmp_replace_cmd->state_machine.state_machine_id[0] != 0");
  // Checked before anything is changed, so a rejected command leaves the model and the playback as
  // they were.
  if (stateref_differs(model_.reference, command.previous_ref)) {
    conflicts_.queue_state_conflict(command);
    return false;
  }
  // A replacement without a first state is an order to stop.
  if (command.first_state.state_index == StateSelector::kNone) {
    Stop(command);
    return false;
  }

  model_.Install(command);
  // Select has cleared the current state when it fails, but the new machine stays installed.
  if (!model_.Select(command.first_state)) {
    SP_LOG(kLogError, "Replace state with invalid first state index %d", command.first_state.state_index);
    return false;
  }
  // A negative value leaves a pending target alone: 30000 sets it to 30000, while -1 changes
  // nothing.
  if (command.seek_to >= 0) model_.positions.pending = command.seek_to;
  // last_state_id still names the former state here, as Select doesn't update it on success. A
  // command that repeats the same state doesn't disturb the rhythm of the updates.
  if (model_.current_state()->state_id.view() != model_.last_state_id.view())
    reporter_.RestartPeriodicUpdates();
  ApplyAlias();
  return true;
}

void RemoteCommands::Stop(const ReplaceStateCommand& command) {
  SP_LOG(kLogInfo, "STOP STATE");
  model_.Install(command);
  // Install has left no state current, so the reference now names the new machine with an empty
  // state id.
  model_.RefreshReference(false);
  player_.trackplayback_stop_playback(kStopDeactivate, true);
  model_.ClearCurrentState();
  reporter_.trackplayback_put_state(
      {.reason = UpdateReason::kStopped, .position_ms = model_.positions.current(), .empty = true});
  // Must follow the report, because it wipes the reference and the machine.
  ResetPlayback();
}

void RemoteCommands::OnObserveState() {
  const ReplaceStateCommand& command = tmp_replace_cmd_;
  trackplayback_log_state_machine("OBSERVE", command);
  // A device that is playing gives way only to stop_and_observe; a plain observe command is
  // ignored.
  if (model_.active) return;
  if (command.state_machine.state_machine_id.empty()) {
    SP_LOG(kLogError, "Null state machine for observe");
    return;
  }
  model_.Install(command);
  // An invalid index doesn't end the handling: with no current state, the observer below shows
  // playback as paused.
  if (!model_.Select(command.observe_state)) {
    SP_LOG(kLogError, "Observe with invalid observe state index %d", command.observe_state.state_index);
  }
  ApplyAlias();
  observer_.trackplayback_observe_update();
  CheckNotDummy();
}

void RemoteCommands::OnStopAndObserve() {
  const ReplaceStateCommand& command = tmp_replace_cmd_;
  // Taken first, while the device's own stream may still be there to ask.
  model_.positions.trackplayback_read_position("stop observe");
  trackplayback_log_state_machine("STOP_OBSERVE", command);
  // As with a replacement, a mismatch is queued before the model changes, so the device's own
  // playback goes on.
  if (StateOrPauseDiffers(model_.reference, command.previous_ref)) {
    conflicts_.queue_state_conflict(command);
    return;
  }

  model_.Install(command);
  if (!model_.Select(command.observe_state)) {
    SP_LOG(kLogError, "Stop-and-observe with invalid observe state index %d",
           command.observe_state.state_index);
  }
  if (command.first_state.state_index == StateSelector::kNone) {
    SP_LOG(kLogInfo, "STOP STATE");
    model_.RefreshReference(false);
    player_.trackplayback_stop_playback(kStopDeactivate, false);
    reporter_.trackplayback_put_state({.reason = UpdateReason::kStoppedToObserve,
                                       .position_ms = model_.positions.current(),
                                       .empty = true});
    // Dropped only after the report has been made. The state shown from here on belongs to another
    // device, so it gets no reference here.
    model_.reference = {};
  }
  if (!model_.current_state()) return;
  ApplyAlias();
  observer_.trackplayback_observe_update();
  CheckNotDummy();
}

// Replays the commands in order, but only the last one in the list reaches the player. With three
// commands, the first two just move the reference and are reported without asking for an answer,
// and the third is played. A command that is rejected or stops playback is skipped, and if that is
// the last one, nothing is played here.
void RemoteCommands::Settle(const StateConflictResponse& response) {
  bool changed_by_conflict = false;
  for (const ReplaceStateCommand& command : response.commands) {
    // A copy is needed, since RefreshReference overwrites last_state_id.
    const StateId id_before = model_.last_state_id;
    if (!apply_replace_state_command(command)) continue;
    if (&command == response.commands.end() - 1) {
      // The flag covers only the earlier commands, as it is updated for this one after the call.
      player_.trackplayback_play_new_state_machine(ApplyMode::kConflictAnswer, changed_by_conflict);
      trackplayback_log_state_machine("CONFLICT", command);
    } else {
      // The next command is checked against this reference, so without the step a chain of
      // commands would be taken for a conflict.
      model_.RefreshReference(command.first_state.paused);
      reporter_.trackplayback_put_state({.reason = UpdateReason::kIntermediateCommand,
                                         .position_ms = model_.positions.current(),
                                         .wants_answer = false});
    }
    if (model_.last_state_id.view() != id_before.view()) changed_by_conflict = true;
  }
}

void RemoteCommands::HandleStateAnswer(ByteView body) {
  if (!model_.active) {
    SP_LOG(kLogTrace, "Client is inactive. Ignoring state response.");
    return;
  }
  StateResponse& answer = tmp_response_;
  if (!pb_decode(answer, body)) {
    SP_LOG(kLogError, "Failed to decode StateResponse: %s", pb_last_error());
    SP_ASSERT_FAILED("StateResponse failed");
    SP_LOG(kLogError, "Failed to decode tp_StateResponse.");
    return;
  }
  // The local state has moved on since the update that this answers.
  if (stateref_differs(model_.reference, answer.previous_ref)) {
    SP_LOG(
        kLogTrace,
        "Got previous state reference that doesn't match our current local state reference, ignoring state "
        "response");
    return;
  }

  if (answer.state_machine.state_machine_id.empty()) {
    // An answer without a machine is accepted only while the local reference is empty too;
    // otherwise it would wipe a state that is in use.
    if (StateOrPauseDiffers(model_.reference, {})) return;
    SP_LOG(kLogTrace, "Null state machine");
    model_.Install(answer);
    model_.ClearCurrentState();
    model_.reference = {};
    return;
  }
  // Tested on the answer itself, before Install, so that an invalid index leaves the installed
  // machine intact. This is also why the result of Select below needs no check.
  if (!answer.state_machine.target(answer.selected_state)) {
    SP_LOG(kLogError, "State response with invalid state index %d", answer.selected_state.state_index);
    return;
  }
  // An answer may renew the machine around the current state, but may not move the device to
  // another one.
  if (StateOrPauseDiffers(model_.reference, ReferenceTo(answer.state_machine, answer.selected_state))) return;

  model_.Install(answer);
  model_.Select(answer.selected_state);
  const PlaybackState* selected = model_.current_state();
  player_.trackplayback_apply_state(ApplyMode::kStateAnswer);
  // A transition that has been followed meanwhile has set the reference itself.
  if (model_.current_state() == selected) model_.RefreshReference(answer.selected_state.paused);
}

void RemoteCommands::ResetPlayback() {
  model_.Reset();
  player_.Reset();
  // Lets the next rejection go out at once instead of waiting for an answer from before the reset.
  conflicts_.Reset();
  reporter_.RestartPeriodicUpdates();
}

void RemoteCommands::ApplyAlias() {
  const int index = alias_id_to_index(model_.replace_cmd().alias_id);
  // The index is stored in any case, but the integration hears only of a change to a real alias:
  // from none to 2 calls back, while 2 to 2 and 2 to none don't. The core event below is raised
  // every time.
  if (std::exchange(model_.selected_alias_index, index) != index && index != kSpNoAlias) {
    cb_selected_device_alias_changed(index);
  }
  core_raise_event(SELECTED_DEVICE_ALIAS_INDEX, index);
}

void RemoteCommands::CheckNotDummy() const {
  const PlaybackState* state = model_.current_state();
  SP_ASSERT_AS(!state || state->state_id.view() != "dummy", "strcmp(tp->current_state->state_id, \"dummy\")");
}

}  // namespace orvik::spotify

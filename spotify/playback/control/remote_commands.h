#pragma once

#include <string_view>

#include "spotify/playback/control/conflict_exchange.h"
#include "spotify/playback/control/observer.h"
#include "spotify/playback/control/state_player.h"

namespace orvik::spotify {

// Takes in whatever the service says about the state: pushed commands, and answers to updates and conflicts.
// Nothing is installed unless it refers to the state that the device believes current.
class RemoteCommands {
 public:
  RemoteCommands(ServiceLink& link, PlaybackModel& model, StateReporter& reporter, StatePlayer& player,
                 Observer& observer);

  // `command` is what follows the service's base in the URI.
  void trackplayback_handle_push(std::string_view command, ByteView body);
  void HandleStateAnswer(ByteView body);
  // Back to having no state at all.
  void ResetPlayback();

 private:
  void OnReplaceState();
  void OnObserveState();
  void OnStopAndObserve();
  void Settle(const StateConflictResponse& response);

  bool decode_replace_state_command(ByteView body);
  bool apply_replace_state_command(const ReplaceStateCommand& command);
  void Stop(const ReplaceStateCommand& command);
  void ApplyAlias();
  void CheckNotDummy() const;

  ServiceLink& link_;
  PlaybackModel& model_;
  StateReporter& reporter_;
  StatePlayer& player_;
  Observer& observer_;
  ConflictExchange conflicts_;
  // Where messages are decoded; too large for the stack.
  ReplaceStateCommand tmp_replace_cmd_;
  StateResponse tmp_response_;
};

}  // namespace orvik::spotify

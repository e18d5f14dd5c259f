#include "spotify/playback/control/command_log.h"

#include "spotify/core/log.h"

namespace orvik::spotify {

void trackplayback_log_state_machine(const char* label, const ReplaceStateCommand& command) {
  const StateMachine& machine = command.state_machine;
  const auto id_of = [&](const StateSelector& selector) {
    const PlaybackState* state = machine.target(selector);
    return state ? state->state_id.c_str() : "NULL";
  };
  SP_LOG(kLogInfo, "%s: State machine: %s state: %s paused: %d seek_to: %i alias: %u", label,
         machine.state_machine_id.c_str(), id_of(command.first_state), command.first_state.paused,
         command.seek_to, command.alias_id);
  if (command.observe_state.state_index != StateSelector::kNone) {
    SP_LOG(kLogInfo, "%s: Observe state: %s paused: %d", label, id_of(command.observe_state),
           command.observe_state.paused);
  }
  const StateRef& previous = command.previous_ref;
  SP_LOG(kLogInfo, "Prev state machine: %s state: %s paused: %d", previous.state_machine_id.c_str(),
         previous.state_id.c_str(), previous.paused);

  int index = 0;
  for (const PlaybackState& state : machine.states) {
    const TrackInfo* track = machine.track_of(&state);
    const StateTransitions& to = state.transitions;
    SP_LOG(kLogInfo, "state %d: %s, %s n: %d p: %d sn: %d sp: %d adv: %d", index, state.state_id.c_str(),
           track ? track->uri.c_str() : "NULL", to.next.state_index, to.prev.state_index,
           to.skip_next.state_index, to.skip_prev.state_index, to.advance.state_index);
    ++index;
  }
}

}  // namespace orvik::spotify

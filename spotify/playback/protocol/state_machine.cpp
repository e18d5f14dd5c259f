#include "spotify/playback/protocol/state_machine.h"

#include "spotify/core/log.h"

namespace orvik::spotify {
namespace {

const char* OrNull(const char* id) { return *id ? id : "NULL"; }

void CheckTrack(const StateMachine& machine, uint32_t index) {
  SP_ASSERT_AS(index < MAX_NUM_TRACKS, "index >= 0 && index < MAX_NUM_TRACKS");
  if (index == PlaybackState::kNoTrack) {
    SP_LOG(kLogError, "State has track_idx -1");
  } else if (index >= machine.tracks.size()) {
    SP_LOG(kLogError, "Reference to non-existing track: %d >= %d", index,
           static_cast<int>(machine.tracks.size()));
  }
}

void CheckTransition(const StateMachine& machine, int32_t index) {
  const auto count = static_cast<int32_t>(machine.states.size());
  SP_ASSERT_AS(index < static_cast<int32_t>(MAX_NUM_STATES), "index < MAX_NUM_STATES");
  if (index >= count) SP_LOG(kLogError, "Reference to non-existing state: %d >= %d", index, count);
}

}  // namespace

void state_machine_resolve(const StateMachine& machine) {
  for (const PlaybackState& state : machine.states) {
    CheckTrack(machine, state.track_idx);
    const StateTransitions& to = state.transitions;
    for (const StateSelector& selector : {to.next, to.prev, to.skip_next, to.skip_prev, to.advance}) {
      CheckTransition(machine, selector.state_index);
    }
  }
}

bool stateref_differs(const StateRef& expected, const StateRef& got) {
  if (expected.state_machine_id.view() == got.state_machine_id.view())
    return StateOrPauseDiffers(expected, got);
  SP_LOG(kLogTrace, "expected state_machine_id %s got %s", OrNull(expected.state_machine_id.c_str()),
         OrNull(got.state_machine_id.c_str()));
  return true;
}

bool StateOrPauseDiffers(const StateRef& expected, const StateRef& got) {
  if (expected.state_id.view() != got.state_id.view()) {
    SP_LOG(kLogTrace, "expected state_id %s got %s", OrNull(expected.state_id.c_str()),
           OrNull(got.state_id.c_str()));
    return true;
  }
  if (expected.paused != got.paused)
    SP_LOG(kLogTrace, "expected paused %d got %d", expected.paused, got.paused);
  return expected.paused != got.paused;
}

StateRef ReferenceTo(const StateMachine& machine, const StateSelector& selector) {
  const PlaybackState* state = machine.target(selector);
  return {machine.state_machine_id, state ? state->state_id : StateId{}, selector.paused};
}

}  // namespace orvik::spotify

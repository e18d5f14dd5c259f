#pragma once

// What the service sends in place of a playlist: tracks, and states that each play one track and name the
// states that may follow. All indices are the service's and are followed only through the checked accessors.

#include <cstdint>
#include <utility>

#include "spotify/playback/protocol/track_info.h"

namespace orvik::spotify {

inline constexpr size_t MAX_NUM_TRACKS = 12;
inline constexpr size_t MAX_NUM_STATES = 37;

// Names the state that one side believes to be current.
struct StateRef {
  FixedText<50> state_machine_id;
  StateId state_id;
  bool paused = false;

  static constexpr auto Schema() {
    using M = StateRef;
    return std::tuple{PbField(1, &M::state_machine_id), PbField(2, &M::state_id), PbField(3, &M::paused)};
  }
};

// Points at a state and says whether it is entered paused.
struct StateSelector {
  static constexpr int32_t kNone = -1;

  int32_t state_index = kNone;
  bool paused = false;

  static constexpr auto Schema() {
    return std::tuple{PbField(1, &StateSelector::state_index), PbField(2, &StateSelector::paused)};
  }
};

// Skips follow `next` and `prev`; the skip pair only feeds the metadata of neighbouring tracks.
struct StateTransitions {
  StateSelector next;
  StateSelector prev;
  StateSelector skip_next;
  StateSelector skip_prev;
  StateSelector advance;

  static constexpr auto Schema() {
    using M = StateTransitions;
    return std::tuple{PbField(1, &M::next), PbField(2, &M::prev), PbField(3, &M::skip_next),
                      PbField(4, &M::skip_prev), PbField(5, &M::advance)};
  }
};

// A word other than 0 forbids its command.
struct StateRestrictions {
  uint32_t pause = 0;
  uint32_t word_2 = 0;
  uint32_t seek = 0;
  uint32_t skip_prev = 0;
  uint32_t skip_next = 0;
  uint32_t word_6 = 0;
  uint32_t word_7 = 0;
  uint32_t repeat_context = 0;
  uint32_t repeat_track = 0;
  uint32_t shuffle = 0;

  SpRestrictions words() const {
    return {pause, word_2, seek, skip_prev, skip_next, word_6, word_7, repeat_context, repeat_track, shuffle};
  }

  static constexpr auto Schema() {
    using M = StateRestrictions;
    return std::tuple{PbField(1, &M::pause),     PbField(2, &M::word_2),         PbField(3, &M::seek),
                      PbField(4, &M::skip_prev), PbField(5, &M::skip_next),      PbField(6, &M::word_6),
                      PbField(7, &M::word_7),    PbField(8, &M::repeat_context), PbField(9, &M::repeat_track),
                      PbField(10, &M::shuffle)};
  }
};

// One playing of one track.
struct PlaybackState {
  static constexpr uint32_t kNoTrack = 0xFFFFFFFF;

  StateId state_id;
  bool paused = false;
  uint32_t track_idx = 0;
  StateTransitions transitions;
  uint32_t initial_playback_position = 0;
  StateRestrictions restrictions;
  FixedText<33> player_cookie;
  FixedText<65> state_text;

  static constexpr auto Schema() {
    using M = PlaybackState;
    return std::tuple{PbField(1, &M::state_id),
                      PbField(2, &M::paused),
                      PbField(3, &M::track_idx),
                      PbField(4, &M::transitions),
                      PbField(5, &M::initial_playback_position),
                      PbField(6, &M::restrictions),
                      PbField(7, &M::player_cookie),
                      PbField(8, &M::state_text)};
  }
};

// The user's shuffle and repeat switches.
struct PlaybackOptions {
  bool shuffle = false;
  bool repeat_context = false;
  bool repeat_track = false;

  static constexpr auto Schema() {
    using M = PlaybackOptions;
    return std::tuple{PbField(1, &M::shuffle), PbField(2, &M::repeat_context), PbField(3, &M::repeat_track)};
  }
};

// What holds for a whole machine.
struct StateMachineAttributes {
  PlaybackOptions options;

  static constexpr auto Schema() { return std::tuple{PbField(1, &StateMachineAttributes::options)}; }
};

// The tracks and states around the current one.
struct StateMachine {
  FixedText<50> state_machine_id;
  FixedVector<TrackInfo, MAX_NUM_TRACKS> tracks;
  FixedVector<PlaybackState, MAX_NUM_STATES> states;
  StateMachineAttributes attributes;

  // Stands in for a track that a state names and the service did not send. Not on the wire.
  TrackInfo empty_item;

  // Null when the selector names none of the states.
  const PlaybackState* target(const StateSelector& selector) const {
    const auto index = static_cast<uint32_t>(selector.state_index);
    return index < states.size() ? &states[index] : nullptr;
  }

  // Null for no state, and for a state that says it has no track.
  const TrackInfo* track_of(const PlaybackState* state) const {
    if (!state || state->track_idx == PlaybackState::kNoTrack) return nullptr;
    return state->track_idx < tracks.size() ? &tracks[state->track_idx] : &empty_item;
  }
  TrackInfo* track_of(const PlaybackState* state) {
    return const_cast<TrackInfo*>(std::as_const(*this).track_of(state));
  }

  static constexpr auto Schema() {
    using M = StateMachine;
    return std::tuple{PbField(1, &M::state_machine_id), PbField(2, &M::tracks), PbField(3, &M::states),
                      PbField(5, &M::attributes)};
  }
};

// Reports every index that leads nowhere.
void state_machine_resolve(const StateMachine& machine);

// Both trace the first difference. The second leaves the machine id out.
bool stateref_differs(const StateRef& expected, const StateRef& got);
bool StateOrPauseDiffers(const StateRef& expected, const StateRef& got);

// The reference that a selector stands for; its state id is empty when it names no state.
StateRef ReferenceTo(const StateMachine& machine, const StateSelector& selector);

}  // namespace orvik::spotify

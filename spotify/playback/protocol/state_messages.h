#pragma once

// The messages with which the device and the service agree on the current state.

#include <cstdint>
#include <string_view>

#include "spotify/playback/protocol/state_machine.h"

namespace orvik::spotify {

// Pushed as "replace_state", "observe_state" and "stop_and_observe".
struct ReplaceStateCommand {
  StateRef previous_ref;
  StateMachine state_machine;
  StateSelector first_state;  // None: stop.
  int32_t seek_to = -1;
  StateSelector observe_state;
  uint32_t alias_id = 0;

  static constexpr auto Schema() {
    using M = ReplaceStateCommand;
    return std::tuple{PbField(3, &M::previous_ref),  PbField(4, &M::state_machine, kPbRequired),
                      PbField(5, &M::first_state),   PbField(6, &M::seek_to),
                      PbField(7, &M::observe_state), PbField(8, &M::alias_id)};
  }
};

// What the device plays.
struct PlaybackStatus {
  uint32_t is_playing = 0;
  uint32_t position_ms = 0;
  uint32_t duration_ms = 0;
  int32_t field_6 = 0;
  bool can_play = false;
  int32_t file_preference = 0;
  int32_t file_kind = 0;

  static constexpr auto Schema() {
    using M = PlaybackStatus;
    return std::tuple{PbField(1, &M::is_playing, kPbRequired),
                      PbField(2, &M::position_ms, kPbRequired),
                      PbField(3, &M::duration_ms),
                      PbField(6, &M::field_6),
                      PbField(7, &M::can_play, kPbRequired),
                      PbField(8, &M::file_preference),
                      PbField(9, &M::file_kind)};
  }
};

// Why a state update is sent.
enum class UpdateReason : uint32_t {
  kNone = 0,
  kStopped = 2,
  kStoppedToObserve = 3,
  kPing = 4,
  kNewStateMachine = 5,
  kIntermediateCommand = 6,
  kPauseOrResume = 7,
  kSeek = 8,
  kTransition = 9,
  kCanPlay = 10,
  kPeriodic = 11,
  kInactive = 12,
};

// A state update.
struct StateRequest {
  static constexpr uint32_t kNoPosition = 0xFFFFFFFF;
  // With every field at its longest it takes 187 bytes.
  static constexpr size_t kMaxSize = 192;

  uint64_t message_id = 0;
  StateRef state_ref;
  PlaybackStatus status;
  uint32_t previous_position_ms = kNoPosition;
  int32_t periodic_update_counter = 0;
  UpdateReason reason = UpdateReason::kNone;
  std::string_view reason_text;

  static constexpr auto Schema() {
    using M = StateRequest;
    return std::tuple{PbField(1, &M::message_id),
                      PbField(2, &M::state_ref),
                      PbField(3, &M::status, kPbRequired),
                      PbField(4, &M::previous_position_ms),
                      PbField(5, &M::periodic_update_counter),
                      PbField(6, &M::reason),
                      PbField(7, &M::reason_text)};
  }
};

// The answer to a state update: the same state, possibly in a newer machine.
struct StateResponse {
  StateMachine state_machine;
  StateSelector selected_state;
  StateRef previous_ref;

  static constexpr auto Schema() {
    using M = StateResponse;
    return std::tuple{PbField(4, &M::state_machine), PbField(5, &M::selected_state),
                      PbField(6, &M::previous_ref)};
  }
};

inline constexpr size_t kMaxConflicts = 3;

// Tells the service which commands were rejected, and what the device plays instead.
struct StateConflictRequest {
  // With every field at its longest it takes 453 bytes.
  static constexpr size_t kMaxSize = 464;

  StateRef state_ref;
  FixedVector<StateRef, kMaxConflicts> rejected_refs;
  FixedVector<uint64_t, kMaxConflicts> message_ids;
  PlaybackStatus status;
  bool field_5 = false;

  static constexpr auto Schema() {
    using M = StateConflictRequest;
    return std::tuple{PbField(1, &M::state_ref), PbField(2, &M::rejected_refs), PbField(3, &M::message_ids),
                      PbField(4, &M::status, kPbRequired), PbField(5, &M::field_5)};
  }
};

// The commands that settle a conflict, to be applied in order.
struct StateConflictResponse {
  FixedVector<ReplaceStateCommand, kMaxConflicts> commands;

  static constexpr auto Schema() { return std::tuple{PbField(1, &StateConflictResponse::commands)}; }
};

}  // namespace orvik::spotify

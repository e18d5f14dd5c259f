#pragma once

#include <cstdint>
#include <optional>

#include "spotify/core/device_records.h"
#include "spotify/playback/control/shared_state.h"
#include "spotify/playback/protocol/state_messages.h"

namespace orvik::spotify {

// The positions that go into state updates. The two pointers are published by other parts of the client.
struct Positions {
  uint32_t current() const { return current_ms ? *current_ms : 0; }
  uint32_t last_stop() const { return last_stop_ms ? *last_stop_ms : 0; }
  void ClearLastStop() {
    if (last_stop_ms) *last_stop_ms = 0;
  }
  // Asks the integration, if it has a stream, and takes the answer as both the current and the previous one.
  void trackplayback_read_position(const char* reason);

  uint32_t* current_ms = nullptr;
  uint32_t* last_stop_ms = nullptr;
  std::optional<uint32_t> previous;  // Where playback was before the change that is reported next.
  uint32_t pending = 0;              // The target of a seek or start that is under way; 0 when there is none.
};

// Quality indices, 0 to 3.
struct Qualities {
  int requested = kSpMaxBitrate;
  int current = kSpMaxBitrate;  // For the current track.
  int next = kSpMaxBitrate;     // For all others.
  bool locked = false;          // Not to be raised on a fast link.
};

// What the device believes about the user's playback: the installed state machine, the current state in it,
// and the reference under which the service knows that state. The current state is always one of the
// installed machine's.
class PlaybackModel {
 public:
  // Replaces the machine. No state is current until one is selected.
  void Install(const ReplaceStateCommand& command);
  void Install(const StateResponse& response);
  // Makes a state of the installed machine current and chooses every track's file. False, with the current
  // state cleared, when the selector names none.
  bool Select(const StateSelector& selector);
  // Makes the state current and shows it to the other modules.
  void trackplayback_set_current_state(const PlaybackState* state, bool starts_playing = false);
  void ClearCurrentState();
  // Tells the other modules the machine's shuffle and repeat.
  void AnnounceOptions() const;
  // Points the reference and the last state id at the current state.
  void RefreshReference(bool paused);
  void NotePause();
  // Forgets the machine and the reference, and is neither active nor playing.
  void Reset();

  // Each track gets the file for its quality.
  void SelectAudioFiles();

  const ReplaceStateCommand& replace_cmd() const { return replace_cmd_; }
  const StateMachine& machine() const { return replace_cmd_.state_machine; }
  const TrackPlaybackShared& shared() const { return shared_; }
  const PlaybackState* current_state() const { return current_state_; }
  TrackInfo* track_of(const PlaybackState* state) { return replace_cmd_.state_machine.track_of(state); }
  TrackInfo* current_track() { return track_of(current_state_); }
  const PlaybackState* advance_target() const {
    return current_state_ ? machine().target(current_state_->transitions.advance) : nullptr;
  }
  // For an update or a conflict.
  PlaybackStatus Status(uint32_t position_ms) const;

  StateRef reference;
  StateId last_state_id;
  bool active = false;  // This device plays; otherwise it may observe another.
  bool is_playing = false;
  bool can_play = true;
  int selected_alias_index = kSpNoAlias;
  Positions positions;
  Qualities qualities;
  DeviceCapabilities capabilities;

 private:
  ReplaceStateCommand replace_cmd_;
  const PlaybackState* current_state_ = nullptr;
  TrackPlaybackShared shared_;
};

}  // namespace orvik::spotify

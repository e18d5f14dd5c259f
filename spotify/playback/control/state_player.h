#pragma once

#include <cstdint>

#include "spotify/core/events.h"
#include "spotify/playback/control/playback_model.h"
#include "spotify/playback/control/state_reporter.h"
#include "spotify/playback/protocol/stop_kind.h"
#include "spotify/playback/report/playback_stats.h"

namespace orvik::spotify {

// What has made a state current.
enum class ApplyMode { kCommand, kStateAnswer, kConflictAnswer };

// Makes the current state audible and follows the machine's transitions. It never touches audio: it raises
// events for media output and the streamer, in an order on which both rely, and hears theirs.
// state_player.cpp holds what it does, state_player_events.cpp what it reacts to.
class StatePlayer {
 public:
  StatePlayer(PlaybackModel& model, StateReporter& reporter) : model_(model), reporter_(reporter) {}

  // Brings the audio in line with the current state. True when the track was started anew, which `restart`
  // forces.
  bool trackplayback_apply_state(ApplyMode mode, bool restart = false);
  // The same, followed by the update that acknowledges a command.
  void trackplayback_play_new_state_machine(ApplyMode mode, bool restart = false);
  // Does nothing unless the device is active.
  void trackplayback_stop_playback(StopKind kind, bool pause);
  void HandleEvent(const CoreEvent& event);
  // Forgets what is loaded, and earlier errors.
  void Reset();

  // The next track is started by the local user, not by the service.
  void MarkLocalIntent() { initiated_by_ = SourceKind::kLocal; }
  // Neither seeking nor waiting for the current track's stream.
  bool settled() const { return !seeking_ && current_track_state_.state != Load::kRequested; }

 private:
  enum class Load { kInactive, kRequested, kStreaming, kHasDownloaded };

  // How far the file of one track has come.
  struct TrackState {
    Load state = Load::kInactive;
    Id160 file_id{};

    bool loaded() const { return state != Load::kInactive; }
  };

  // The numbers appear in the log.
  enum class Shift { kAdvance = 0, kNext = 1, kPrev = 2 };

  bool is_prefetching() const {
    return current_track_state_.state == Load::kHasDownloaded && next_track_state_.loaded();
  }
  bool stream_requested() const {
    return current_track_state_.state == Load::kRequested || next_track_state_.state == Load::kRequested;
  }
  void ClearTrackStates() { current_track_state_ = next_track_state_ = {}; }

  void AdvanceLate();
  bool NeedsRestart(bool changed_by_conflict) const;
  void Restart();
  void ContinueTrack(ApplyMode mode);
  void CheckPrefetch();
  void trackplayback_play_file(uint32_t position_ms, bool paused);
  bool StartFile(uint32_t position_ms, bool paused);
  void trackplayback_prefetch_next();
  void trackplayback_advance(bool after_error);
  bool MoveOn(bool after_error);
  bool PlayAfterTransition(bool after_error);
  bool trackplayback_shift_state(Shift operation, bool track_error);
  void StopAndUnload(StopKind kind);
  void trackplayback_seek(uint32_t position_ms, bool paused);

  void OnPause(bool by_user);
  void OnResume();
  void OnSkip(Shift direction);
  void OnSeek(uint32_t position_ms);
  void OnTrackEnded(bool failed);
  void OnStreamStarted();
  void OnStreamFinished();
  void OnStreamFailed();
  bool trackplayback_play_fallback_file();
  void OnCapabilities(const DeviceCapabilities& capabilities);
  void OnFastLink();
  void OnBitrateRequest(int quality);
  void ReplayAtCurrentPosition() { trackplayback_play_file(model_.positions.current(), !model_.is_playing); }

  PlaybackModel& model_;
  StateReporter& reporter_;

  TrackState current_track_state_;
  TrackState next_track_state_;  // Of the advance target, while it is prefetched.
  bool next_invalid_ = false;    // What follows the current track must be loaded anew when its turn comes.
  bool seeking_ = false;
  bool advance_failed_ = false;  // The track ended before the service had said what follows.
  int track_errors_ = 0;         // In a row.
  bool redeliver_at_resume_ = false;
  SourceKind initiated_by_ = SourceKind::kRemote;
};

// The value of a PAUSE that the client raises for itself, and that the service is not told of separately.
inline constexpr int64_t kInternalPause = 1;

}  // namespace orvik::spotify

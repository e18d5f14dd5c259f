#pragma once

#include <cstdint>
#include <optional>

#include "spotify/core/events.h"
#include "spotify/playback/control/shared_state.h"
#include "spotify/playback/output/play_position.h"
#include "spotify/playback/output/stream_feeder.h"
#include "spotify/playback/output/track_pipeline.h"
#include "spotify/playback/report/endsong.h"

namespace orvik::spotify {

// The module "MediaOut": presents the tracks of the pipeline to the integration as streams, and keeps the
// playing position. media_out.cpp holds its pump and its events, media_out_tracks.cpp the life of a track.
class MediaOut {
 public:
  // Tells the other modules where the positions and the underrun counter are.
  void Publish();
  void mediaout_deliver();
  void mediaout_handle_event(const CoreEvent& event);

 private:
  // The numbers appear in the log.
  enum class StopReason { kOther = 0, kSkipNext = 1, kFailed = 3, kSkipPrev = 5, kLogout = 7, kInactive = 8 };

  // The playback ids of the current state and its neighbours.
  struct PlaybackIds {
    StateId skip_next;
    StateId skip_prev;
    StateId state;
    StateId end;
  };

  void StartStream();
  void SeekStream(PipelineTrack& track, uint32_t position_ms);

  void HandleWhileActive(const CoreEvent& event);
  void OnActive();
  void OnStateChange(bool starts_playing);
  void OnSeekComplete(bool notify);
  void OnPause();
  void OnResume();
  void OnPullPlayback();
  void Deactivate(StopReason reason);

  void PlayFile(const TrackInfo& info, uint32_t start_ms);
  void QueueFile(const TrackInfo& info, SourceKind source);
  void Seek(const TrackInfo& info, uint32_t target_ms);
  void mediaout_load_track(const TrackInfo& info, uint32_t start_ms);
  void mediaout_seek_integration(PipelineTrack& track, uint32_t position_ms);
  void OnTrackFinished(uint32_t stream_id, uint32_t position_ms);
  void OnTrackError(uint32_t stream_id, uint32_t position_ms);
  void mediaout_finish_playing_track();
  void stop_audio_out(StopReason reason);

  bool active_ = false;
  bool seeking_ = false;
  bool fake_seek_pending_ = false;
  bool redeliver_at_resume_ = false;
  bool logging_out_ = false;
  const TrackPlaybackShared* shared_state_ = nullptr;
  PlaybackIds playback_ids_;

  uint32_t current_position_ms_ = 0;
  uint32_t last_stop_position_ms_ = 0;
  // Where the integration is to seek as soon as it has the stream.
  std::optional<uint32_t> pending_start_position_ms_;

  EndSong endsong_;
  StreamFeeder feeder_{endsong_.stats()};
  PeriodicUpdateTimer state_timer_;
};

}  // namespace orvik::spotify

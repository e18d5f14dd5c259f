#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "zorev/framework/media_player.h"
#include "zorev/playback/events/progress_estimator.h"
#include "zorev/playback/events/zorev_event_handler.h"
#include "zorev/playback/playback_info.h"

namespace quarn {

// A track, and the user who plays it.
struct TrackDescription {
  std::string credential;
  std::string access_token;
  Product product;
};

// Writes what happens to a track into its events. There is no timer: a batch goes out when the player pauses
// and when a track is finished, and at no other time. One batch is in flight at most: a moment that comes
// while one is sends its events once that one has been answered.
//
// Thread-safe. Its lock comes after the engine's and the player's.
class TrackRecorder {
 public:
  // Events are stamped by the wall clock; intervals are measured on one that nobody sets.
  struct Moment {
    Timestamp timestamp;
    ProgressEstimator::TimePoint steady;
  };
  using Clock = std::function<Moment()>;
  // Has the task run on another thread, and its outcome passed to handleSentEvents under the id returned.
  using PostSend = std::function<ZorevEventHandler::SendId(const std::shared_ptr<ZorevEventSendTask>&)>;

  static Moment systemClock();

  TrackRecorder(ZorevEventHandler event_handler, PostSend post_send, Clock clock = systemClock);

  // What the engine is told to do.
  void prepare(const TrackDescription& track, bool implicit);
  void prepareNext(const TrackDescription& track);
  void cancelNext();
  void play(bool from_prepared);
  void pause();
  void seekTo(int32_t from_ms, int32_t to_ms);
  void stop();
  // For the end of a session: the batch that waits for the one in flight goes at once, beside it.
  void sendWaitingBatch();
  // Drops everything that has not been sent, and forgets the batch in flight.
  void reset();

  // The outcome of the fetch for the track prepared last.
  void onFetchSucceeded(const ExtendedMediaInfo& media_info);
  void onFetchFailed(unsigned status_code);

  // What the player reports.
  void onStatusUpdated(IMediaPlayer::playstate_t state);
  void onProgressUpdated(int32_t position_ms, int32_t duration_ms);
  void onPlaybackCompleted(bool has_next);
  void onPlaybackError();

  void handleSentEvents(ZorevEventHandler::SendId id, bool success);
  int32_t estimatedPosition();

 private:
  using Statistics = StreamingMetrics::PlaybackStatistics;

  // These need mutex_.
  PlayLogEvent* playingPlayLog();
  void finishFetch(const char* end_reason, const std::string& error_message);
  void onPaused(const TrackEvents& track, const Moment& now);
  void onPlaying(Statistics& statistics, const Moment& now);
  void onBuffering(Statistics& statistics, const Moment& now);
  void handleFinishedTrack(bool completed, const Moment& now);
  void addProgressEvent(const TrackEvents& track, int32_t played_ms, Timestamp now);
  void sendFinishedEvents();

  const PostSend post_send_;
  const Clock clock_;

  std::mutex mutex_;  // guards everything below
  ZorevEventHandler event_handler_;
  ProgressEstimator progress_estimator_;
  IMediaPlayer::playstate_t last_player_state_ = IMediaPlayer::playstate_t::IDLE;
  bool playback_start_requested_ = false;  // the playing track has had its first `play`
  std::optional<ProgressEstimator::TimePoint> last_seek_;
  Timestamp previous_track_ended_ = 0;
  std::optional<ZorevEventHandler::SendId> send_in_flight_;
  bool send_deferred_ = false;  // a batch is due once the one in flight is answered
};

}  // namespace quarn

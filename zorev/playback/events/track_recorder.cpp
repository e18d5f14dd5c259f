#include "zorev/playback/events/track_recorder.h"

#include <utility>

#include "zorev/common/log.h"

namespace quarn {
namespace {

using playstate_t = IMediaPlayer::playstate_t;

constexpr char kActionStart[] = "PLAYBACK_START";
constexpr char kActionStop[] = "PLAYBACK_STOP";

// A stall that begins this soon after a seek is put down to the seek.
constexpr std::chrono::milliseconds kSeekStallWindow{2000};
// A track that buffers before this position has not really started yet.
constexpr int32_t kStartupWindowMs = 2000;

template <typename Event>
void setStreamFacts(Event& event, const ExtendedMediaInfo& media_info) {
  event.actual_product_id = media_info.trackId;
  event.actual_asset_presentation = media_info.assetPresentation;
  event.actual_audio_mode = media_info.audioMode;
  event.actual_quality = media_info.audioQuality;
}

}  // namespace

TrackRecorder::Moment TrackRecorder::systemClock() {
  return {generateTimestamp(), std::chrono::steady_clock::now()};
}

TrackRecorder::TrackRecorder(ZorevEventHandler event_handler, PostSend post_send, Clock clock)
    : post_send_(std::move(post_send)), clock_(std::move(clock)), event_handler_(std::move(event_handler)) {}

void TrackRecorder::prepare(const TrackDescription& track, bool implicit) {
  const std::lock_guard lock(mutex_);
  const Timestamp now = clock_().timestamp;
  event_handler_.setAccessToken(track.access_token);
  event_handler_.initialiseNewTrack(track.credential, track.product, implicit, /*next_track=*/false, now);

  if (implicit) QUARN_ASSERT(previous_track_ended_ != 0);
  event_handler_.playingTrack()->playback_statistics_event.ideal_start_timestamp =
      implicit ? std::exchange(previous_track_ended_, 0) : now;
  progress_estimator_ = {};
  playback_start_requested_ = false;
}

void TrackRecorder::prepareNext(const TrackDescription& track) {
  const std::lock_guard lock(mutex_);
  event_handler_.setAccessToken(track.access_token);
  event_handler_.initialiseNewTrack(track.credential, track.product, /*implicit_start=*/true,
                                    /*next_track=*/true, clock_().timestamp);
}

void TrackRecorder::cancelNext() {
  const std::lock_guard lock(mutex_);
  event_handler_.cancelPreparedNextTrack();
}

void TrackRecorder::play(bool from_prepared) {
  const std::lock_guard lock(mutex_);
  const Moment now = clock_();
  const bool resuming = std::exchange(playback_start_requested_, true);
  PlayLogEvent* playing_play_log_event = playingPlayLog();
  if (!QUARN_ASSERT(playing_play_log_event)) return;

  if (resuming) {
    playing_play_log_event->addAction(kActionStart, progress_estimator_.getEstimatedProgress(now.steady),
                                      now.timestamp);
    return;
  }
  playing_play_log_event->start_timestamp = now.timestamp;
  // The time that the track spent waiting for the user is no delay of ours.
  if (!from_prepared) {
    event_handler_.playingTrack()->playback_statistics_event.ideal_start_timestamp = now.timestamp;
  }
}

void TrackRecorder::pause() {
  const std::lock_guard lock(mutex_);
  PlayLogEvent* playing_play_log_event = playingPlayLog();
  if (!playback_start_requested_ || !QUARN_ASSERT(playing_play_log_event)) return;
  const Moment now = clock_();
  playing_play_log_event->addAction(kActionStop, progress_estimator_.getEstimatedProgress(now.steady),
                                    now.timestamp);
}

void TrackRecorder::seekTo(int32_t from_ms, int32_t to_ms) {
  const std::lock_guard lock(mutex_);
  const Moment now = clock_();
  last_seek_ = now.steady;
  PlayLogEvent* playing_playlog_event = playingPlayLog();
  if (!QUARN_ASSERT(playing_playlog_event)) return;

  if (playback_start_requested_) {
    playing_playlog_event->addAction(kActionStop, from_ms, now.timestamp);
    playing_playlog_event->addAction(kActionStart, to_ms, now.timestamp);
  } else {
    playing_playlog_event->start_asset_position = assetPosition(to_ms);
  }
}

void TrackRecorder::stop() {
  const std::lock_guard lock(mutex_);
  if (playback_start_requested_) handleFinishedTrack(/*completed=*/false, clock_());
  progress_estimator_ = {};
  playback_start_requested_ = false;
  last_seek_.reset();
  previous_track_ended_ = 0;
  event_handler_.cancelPreparedNextTrack();
}

void TrackRecorder::sendWaitingBatch() {
  const std::lock_guard lock(mutex_);
  if (!std::exchange(send_deferred_, false)) return;
  send_in_flight_.reset();
  sendFinishedEvents();
}

void TrackRecorder::reset() {
  const std::lock_guard lock(mutex_);
  event_handler_.reset();
  send_in_flight_.reset();
  send_deferred_ = false;
}

void TrackRecorder::onFetchSucceeded(const ExtendedMediaInfo& media_info) {
  const std::lock_guard lock(mutex_);
  auto& newest_track = event_handler_.newestTrack();
  QUARN_ASSERT_AS(newest_track, "newest_playback_statistics_event");
  if (QUARN_ASSERT_AS(newest_track, "newest_play_log_event")) {
    setStreamFacts(newest_track->play_log_event, media_info);
    setStreamFacts(newest_track->playback_statistics_event, media_info);
    newest_track->playback_statistics_event.cdm = media_info.encryptionType;
  }
  finishFetch("COMPLETE", "");
}

void TrackRecorder::onFetchFailed(unsigned status_code) {
  const std::lock_guard lock(mutex_);
  finishFetch("ERROR", fmt::format("http status code: {}", status_code));
}

void TrackRecorder::onStatusUpdated(playstate_t state) {
  const std::lock_guard lock(mutex_);
  auto& track = event_handler_.playingTrack();
  if (track && state != playstate_t::IDLE) {
    const Moment now = clock_();
    Statistics& statistics = track->playback_statistics_event;
    const bool was_buffering = last_player_state_ == playstate_t::BUFFERING;

    if (was_buffering && state != playstate_t::BUFFERING) statistics.endStall(now.timestamp);
    if (state == playstate_t::PAUSED) onPaused(*track, now);
    if (state == playstate_t::PLAYING) onPlaying(statistics, now);
    if (state == playstate_t::BUFFERING && !was_buffering) onBuffering(statistics, now);
  }
  last_player_state_ = state;
}

void TrackRecorder::onProgressUpdated(int32_t position_ms, int32_t duration_ms) {
  const std::lock_guard lock(mutex_);
  if (auto& track = event_handler_.playingTrack()) track->progress_event_template.duration_ms = duration_ms;
  progress_estimator_.report(position_ms, clock_().steady);
}

void TrackRecorder::onPlaybackCompleted(bool has_next) {
  const std::lock_guard lock(mutex_);
  const Moment now = clock_();
  handleFinishedTrack(/*completed=*/true, now);
  progress_estimator_ = {};
  previous_track_ended_ = now.timestamp;
  if (!has_next) return;

  event_handler_.playingTrackCompleted();
  if (auto& track = event_handler_.playingTrack()) {
    track->playback_statistics_event.ideal_start_timestamp = now.timestamp;
    track->playback_statistics_event.actual_start_timestamp = now.timestamp;
    track->play_log_event.start_timestamp = now.timestamp;
  }
}

void TrackRecorder::onPlaybackError() {
  const std::lock_guard lock(mutex_);
  if (auto& track = event_handler_.playingTrack()) track->playback_statistics_event.end_reason = "ERROR";
}

void TrackRecorder::handleSentEvents(ZorevEventHandler::SendId id, bool success) {
  const std::lock_guard lock(mutex_);
  event_handler_.handleSentEvents(id, success);
  if (id != send_in_flight_) return;
  send_in_flight_.reset();
  if (std::exchange(send_deferred_, false)) sendFinishedEvents();
}

int32_t TrackRecorder::estimatedPosition() {
  const std::lock_guard lock(mutex_);
  return progress_estimator_.getEstimatedProgress(clock_().steady);
}

PlayLogEvent* TrackRecorder::playingPlayLog() {
  auto& track = event_handler_.playingTrack();
  return track ? &track->play_log_event : nullptr;
}

void TrackRecorder::finishFetch(const char* end_reason, const std::string& error_message) {
  auto playing_playback_info_fetch_event = std::exchange(event_handler_.playbackInfoFetch(), std::nullopt);
  if (!QUARN_ASSERT(playing_playback_info_fetch_event)) return;
  auto& fetch = *playing_playback_info_fetch_event;
  fetch.end_reason = end_reason;
  fetch.error_message = error_message;
  fetch.end_timestamp = clock_().timestamp;
  event_handler_.addEvent(fetch, fetch.end_timestamp);
}

void TrackRecorder::onPaused(const TrackEvents& track, const Moment& now) {
  progress_estimator_.freeze(now.steady);
  if (!playback_start_requested_) return;
  addProgressEvent(track, progress_estimator_.getEstimatedProgress(now.steady), now.timestamp);
  sendFinishedEvents();
}

void TrackRecorder::onPlaying(Statistics& statistics, const Moment& now) {
  QUARN_ASSERT(playback_start_requested_);
  progress_estimator_.resume(now.steady);
  const bool false_start = last_player_state_ == playstate_t::BUFFERING &&
                           progress_estimator_.getEstimatedProgress(now.steady) < kStartupWindowMs;
  if (statistics.actual_start_timestamp == 0 || false_start)
    statistics.actual_start_timestamp = now.timestamp;
}

void TrackRecorder::onBuffering(Statistics& statistics, const Moment& now) {
  progress_estimator_.freeze(now.steady);
  const int32_t position_ms = progress_estimator_.getEstimatedProgress(now.steady);
  if (position_ms == 0) return;
  const bool after_seek = last_seek_ && now.steady - *last_seek_ < kSeekStallWindow;
  statistics.stalls.push_back({.reason = after_seek ? "SEEK" : "UNEXPECTED",
                               .asset_position = assetPosition(position_ms),
                               .start_timestamp = now.timestamp});
}

void TrackRecorder::handleFinishedTrack(bool completed, const Moment& now) {
  if (auto track = std::exchange(event_handler_.playingTrack(), std::nullopt)) {
    const int32_t position_ms = progress_estimator_.getEstimatedProgress(now.steady);

    track->streaming_session_end_event.timestamp = now.timestamp;
    event_handler_.addEvent(track->streaming_session_end_event, now.timestamp);

    Statistics& statistics = track->playback_statistics_event;
    statistics.end_timestamp = now.timestamp;
    statistics.endStall(now.timestamp);
    if (statistics.end_reason.empty()) statistics.end_reason = completed ? "COMPLETE" : "OTHER";
    if (statistics.actual_start_timestamp == 0) {
      statistics.actual_start_timestamp = statistics.ideal_start_timestamp;
    }
    event_handler_.addEvent(statistics, now.timestamp);

    track->play_log_event.end_timestamp = now.timestamp;
    track->play_log_event.end_asset_position = assetPosition(position_ms);
    event_handler_.addEvent(track->play_log_event, now.timestamp);

    addProgressEvent(*track, completed ? track->progress_event_template.duration_ms : position_ms,
                     now.timestamp);
  }
  sendFinishedEvents();
}

void TrackRecorder::addProgressEvent(const TrackEvents& track, int32_t played_ms, Timestamp now) {
  ProgressEvent event = track.progress_event_template;
  event.played_ms = played_ms;
  event_handler_.addEvent(event, now);
}

void TrackRecorder::sendFinishedEvents() {
  if (!event_handler_.hasUnsentEvents()) return;
  // An event server that holds its answers would otherwise hold every worker, and the next track's fetch
  // would wait behind them. The events wait here instead and go with the batch after.
  if (send_in_flight_) {
    send_deferred_ = true;
    return;
  }
  // The lock is held throughout, so the outcome cannot be booked before the batch is.
  send_in_flight_ = post_send_(event_handler_.getSendTask());
  event_handler_.setSendId(*send_in_flight_);
}

}  // namespace quarn

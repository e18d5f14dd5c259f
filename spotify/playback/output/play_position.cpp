/*
 * Turns the positions that the integration reports into a track's ms_played, and times the
 * periodic state update by that count. Reports and queries both end in mediaout_position_report(),
 * which adds the distance from last_position_ms. The timer only estimates when the threshold will
 * be reached: on expiry it queries the position again and either raises the event or waits for the
 * rest.
 */
#include "spotify/playback/output/play_position.h"

#include <algorithm>

#include "spotify/core/api_callbacks.h"
#include "spotify/core/events.h"
#include "spotify/playback/output/audio_log.h"
#include "spotify/playback/output/track_pipeline.h"

namespace orvik::spotify {
namespace {

constexpr uint32_t kMinTimerDelayMs = 300;

}  // namespace

void mediaout_position_report(PipelineTrack& track, uint32_t position_ms, const char* reason) {
  // The unsigned difference wraps on a step back and the cast makes it negative: 4200 after 5000
  // gives -800. A forward jump counts wholly as played, so a seek has to move last_position_ms
  // first.
  const auto delta = static_cast<int32_t>(position_ms - track.last_position_ms);
  if (delta < 0) {
    AUDIO_LOG(
        kLogError,
        "Position report (track: %u reason: %s) integration reported invalid position value %u last: %u "
        "delta: %i",
        track.id, reason, position_ms, track.last_position_ms, delta);
    // Returns before the fields change, so a rejected position affects neither ms_played nor the
    // next delta.
    cb_error(kSpErrorBadPosition);
    core_raise_event(CoreEventKind::TRACK_FAILED);
    return;
  }
  AUDIO_LOG(kLogTrace, "Position report (track: %u reason: %s) current: %u last: %u delta: %i", track.id,
            reason, position_ms, track.last_position_ms, delta);
  track.last_position_ms = position_ms;
  track.ms_played += delta;
}

std::optional<uint32_t> mediaout_query_position(const char* reason) {
  PipelineTrack* track = pipeline_playing_stream();
  if (!track) return std::nullopt;
  const uint32_t position_ms = cb_stream_get_position(track->id);
  mediaout_position_report(*track, position_ms, reason);
  return position_ms;
}

uint32_t mediaout_flush_integration(const char* reason) {
  uint32_t stream_id = 0;
  const uint32_t position_ms = cb_stream_on_flush(&stream_id);
  AUDIO_LOG(kLogInfo, "Flushed integration (%s). Got track %u playback position: %u", reason, stream_id,
            position_ms);
  // A mismatch is only reported; the position is still returned, and it is not added to ms_played
  // here.
  if (const PipelineTrack* track = pipeline_playing_stream(); track && track->id != stream_id) {
    AUDIO_LOG(kLogError, "Integration reported invalid track playing: %u expected: %u", stream_id, track->id);
    cb_error(kSpErrorUnknownStream);
  }
  return position_ms;
}

void PeriodicUpdateTimer::start_periodic_state_update_timer() {
  // Stopping first means that the early return below leaves no timer running.
  timer_.Stop();
  const PipelineTrack* track = pipeline_playing_track();
  if (!track || track->report_threshold_ms == 0 || track->ms_played > track->report_threshold_ms) return;
  // With a threshold of 30000 and 29900 played, 100 ms remain and the timer waits 300. The minimum
  // also covers equality, where nothing remains but the threshold has not been passed.
  const uint32_t delay_ms = std::max(track->report_threshold_ms - track->ms_played, kMinTimerDelayMs);
  AUDIO_LOG(kLogDebug, "Starting periodic track state update timer for %u ms", delay_ms);
  timer_.Start(delay_ms, [this] { mediaout_state_timer_expired(); });
}

void PeriodicUpdateTimer::mediaout_state_timer_expired() {
  PipelineTrack* track = pipeline_playing_track();
  if (!SP_ASSERT(track)) return;
  // The query updates ms_played, so it must come before the comparison below. Without a stream the
  // last known position stands in.
  const uint32_t position_ms = mediaout_query_position("periodic").value_or(track->last_position_ms);
  if (track->report_threshold_ms >= track->ms_played) {
    AUDIO_LOG(kLogDebug, "Need new timer, ms_played: %u", track->ms_played);
  } else {
    AUDIO_LOG(kLogDebug, "Played enough for reporting, ms_played: %u", track->ms_played);
    core_raise_event(CoreEventKind::PERIODIC_STATE_UPDATE_TIME, position_ms);
    // An interval of 0 makes the update a single one: the threshold stays behind ms_played, so
    // later starts return early.
    if (track->report_interval_ms == 0) return;
    // Counts from the old threshold, so lateness does not add up: with 30000 for both values and
    // 30200 played, the next threshold is 60000 and the wait 29800 ms.
    track->report_threshold_ms += track->report_interval_ms;
    AUDIO_LOG(kLogDebug, "Setting new periodic timer for %u ms", track->report_interval_ms);
  }
  start_periodic_state_update_timer();
}

}  // namespace orvik::spotify

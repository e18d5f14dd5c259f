#include "spotify/playback/output/media_out.h"

#include <utility>

#include "spotify/core/api_callbacks.h"
#include "spotify/core/errors.h"
#include "spotify/core/module_memory.h"
#include "spotify/playback/modules.h"
#include "spotify/playback/output/audio_log.h"
#include "spotify/playback/protocol/stop_kind.h"

namespace orvik::spotify {
namespace {

using enum CoreEventKind;
using enum TrackDeliveryState;

uint32_t StreamId(const CoreEvent& event) { return event.get<int64_t>(); }

// The track that an event of the streamer is about. It may have left the pipeline since.
PipelineTrack* TrackOf(const CoreEvent& event, const char* id_label) {
  PipelineTrack* track = pipeline_find_by_id(StreamId(event));
  if (!track) {
    AUDIO_LOG(kLogWarning, "Received stale event SP_EVENT_%s with %s %d!", core_event_name(event.kind),
              id_label, StreamId(event));
  }
  return track;
}

void OnPlaybackStarted(uint32_t stream_id, uint32_t timestamp) {
  PipelineTrack* track = pipeline_playing_track();
  if (track_has_id(track, stream_id)) {
    track_set_first_samples_played(*track, timestamp);
  } else {
    AUDIO_LOG(kLogError, "Integration reported invalid track to playback started %u, expected %u", stream_id,
              track_get_id(track));
    cb_error(kSpErrorUnknownStream);
  }
}

void OnTrackLength(uint32_t stream_id, uint32_t length_ms) {
  PipelineTrack* track = pipeline_find_by_id(stream_id);
  if (!SP_ASSERT_AS(track, "track != NULL")) return;
  AUDIO_LOG(kLogInfo, "Integration notified track %d duration %u ms", stream_id, length_ms);
  track->length_ms = length_ms;
}

}  // namespace

int mediaout_init(CoreModule& module) {
  MediaOut* media_out = core_new<MediaOut>();
  if (!media_out || !track_pipeline_init()) return kErrNoMemory;
  module.pump = [media_out] {
    media_out->mediaout_deliver();
    return 0;
  };
  module.on_event = [media_out](const CoreEvent& event) { media_out->mediaout_handle_event(event); };
  media_out->Publish();
  return 0;
}

void MediaOut::Publish() {
  core_raise_event(EXTERNAL_UNDERRUN_COUNT_POINTER, endsong_.stats().underrun_counter(), 0);
  core_raise_event(CURRENT_POS_POINTER, &current_position_ms_, 0);
  core_raise_event(PREVIOUS_POSITION, &last_stop_position_ms_, 0);
}

void MediaOut::mediaout_deliver() {
  if (!active_) return;
  PipelineTrack* track = pipeline_find_delivery(IN_PROGRESS);
  if (!track) {
    StartStream();
    return;
  }
  if (track->failed) return;

  // The end of the UPCOMING track's stream waits until it plays.
  PipelineTrack& playing = *pipeline_playing_track();
  if (!seeking_ && track == &playing && track->bytes_delivered >= track->file_size) {
    AUDIO_LOG(kLogInfo, "Track fully delivered");
    cb_stream_on_end(track->id);
    end_track_delivery();
  } else if (pending_start_position_ms_) {
    AUDIO_LOG(kLogInfo, "Asking integration to seek to the initial starting position");
    SeekStream(*track, *pending_start_position_ms_);
    return;
  } else {
    feeder_.Feed(*track);
  }

  if (!playing.failed && !std::exchange(playing.started, true)) core_raise_event(INTERNAL_TRACK_STARTED);
}

void MediaOut::StartStream() {
  const PipelineTrack* track = pipeline_find_delivery(NOT_STARTED);
  if (!track || track->file_size == 0 || !pipeline_delivery_ready()) return;
  AUDIO_LOG(kLogInfo, "Initializing track delivery");
  start_track_delivery();
  const bool external_audio = track->external && track->format != MediaFormat::kVideoManifest;
  const MediaFormat format = external_audio ? MediaFormat::kMp3 : track->format;
  cb_stream_on_start(track->id, static_cast<int32_t>(format), track->file_size);
}

void MediaOut::SeekStream(PipelineTrack& track, uint32_t position_ms) {
  pending_start_position_ms_.reset();
  current_position_ms_ = position_ms;
  // From here on the integration answers with the target, and the jump to it is not time played.
  track.last_position_ms = position_ms;
  cb_stream_on_seek_position(track.id, position_ms);
}

void MediaOut::mediaout_handle_event(const CoreEvent& event) {
  switch (event.kind) {
    case TPAPI_SHARED_STATE_POINTER:
      shared_state_ = event.get<const TrackPlaybackShared*>();
      break;
    case TPAPI_STATE_CHANGE:
      OnStateChange(event.value != 0);
      break;
    case ACTIVE:
      OnActive();
      break;
    case INACTIVE:
      Deactivate(logging_out_ ? StopReason::kLogout : StopReason::kInactive);
      break;
    case LOGOUT_REQUESTED:
      Deactivate(StopReason::kLogout);
      break;
    case LOGGING_OUT:
      logging_out_ = true;
      break;
    case PAUSE:
      OnPause();
      break;
    case RESUME:
    case INTERNAL_RESUME:
      OnResume();
      break;
    case SKIP_NEXT:
    case SKIP_PREV:
      stop_audio_out(event.kind == SKIP_NEXT ? StopReason::kSkipNext : StopReason::kSkipPrev);
      endsong_.endsong_set_intent(true);
      break;
    case STOP:
      stop_audio_out(event.value == kStopAfterErrors  ? StopReason::kFailed
                     : event.value == kStopDeactivate ? StopReason::kInactive
                                                      : StopReason::kOther);
      break;
    case TRACK_FAILED:
      stop_audio_out(StopReason::kFailed);
      break;
    case PULL_PLAYBACK:
      OnPullPlayback();
      break;
    case SEEK_COMPLETE:
      OnSeekComplete(event.get<int64_t>() != 0);
      break;
    case FAKE_VIDEO_SEEK:
      if (pipeline_playing_stream()) ClearDownloadBuffer();
      fake_seek_pending_ = true;
      break;
    case NOTIFY_TRACK_ERROR:
      OnTrackError(StreamId(event), event.value);
      break;
    case FILE_SIZE:
      AUDIO_LOG(kLogInfo, "got SP_EVENT_FILE_SIZE: %d", static_cast<int>(event.value));
      if (PipelineTrack* track = active_ ? TrackOf(event, "track pipeline ID") : nullptr) {
        track->file_size = event.value;
      }
      break;
    case DATA_DOWNLOAD_LATENCY:
      if (PipelineTrack* track = pipeline_find_download(IN_PROGRESS))
        track->download_latency_ms = event.value;
      break;
    case PLAYBACK_INITIATED:
      if (PipelineTrack* track = pipeline_playing_track()) track->source_kind = SourceKind(event.value);
      break;
    case REQUEST_BITRATE:
      mediaout_query_position("request bitrate");
      break;
    case REDELIVER_AUDIO_AT_RESUME:
      redeliver_at_resume_ = event.value != 0;
      break;
    default:
      if (active_) HandleWhileActive(event);
  }
}

void MediaOut::HandleWhileActive(const CoreEvent& event) {
  switch (event.kind) {
    case PLAY_FILE:
      PlayFile(*event.get<TrackInfoPtr>(), event.value);
      break;
    case QUEUE_FILE:
      QueueFile(*event.get<TrackInfoPtr>(), SourceKind(event.value));
      break;
    case SEEK_REQUEST:
      Seek(*event.get<TrackInfoPtr>(), event.value);
      break;
    case UPDATE_PLAYBACK_POS:
      current_position_ms_ = mediaout_query_position("update_pos").value_or(current_position_ms_);
      AUDIO_LOG(kLogDebug, "Updated playback pos: %u", current_position_ms_);
      break;
    case UPDATE_PENDING_START_POS:
      if (pending_start_position_ms_ == event.value) break;
      pending_start_position_ms_ = event.value;
      if (event.value < 0) pending_start_position_ms_.reset();
      if (event.value == 0) core_raise_event(SEEK_COMPLETE);
      break;
    case STREAM_STARTED:
      if (TrackOf(event, "ID") && !pipeline_find_download(IN_PROGRESS)) start_track_download();
      break;
    case STREAM_FINISHED:
      if (TrackOf(event, "ID")) end_track_download();
      break;
    case STREAM_FAILED:
      if (pipeline_is_empty()) break;
      if (PipelineTrack* track = TrackOf(event, "track pipeline ID")) track->failed = true;
      break;
    case NOTIFY_INTEGRATION_PLAYBACK_STARTED:
      OnPlaybackStarted(StreamId(event), event.value);
      break;
    case NOTIFY_INTEGRATION_HAS_TRACK_LENGTH:
      OnTrackLength(StreamId(event), event.value);
      break;
    case NOTIFY_INTEGRATION_FINISHED_TRACK:
      OnTrackFinished(StreamId(event), event.value);
      break;
    default:
      break;
  }
}

void MediaOut::OnActive() {
  core_raise_event(CURRENT_POS_POINTER, &current_position_ms_, 0);
  if (std::exchange(active_, true)) return;
  endsong_.tsv().tsv_new_series();
  mediaout_flush_integration("active");
}

void MediaOut::Deactivate(StopReason reason) {
  stop_audio_out(reason);
  active_ = false;
  endsong_.endsong_set_intent(false);
}

void MediaOut::OnStateChange(bool starts_playing) {
  if (!shared_state_) return;
  playback_ids_ = {.skip_next = shared_state_->next_state_id,
                   .skip_prev = shared_state_->prev_state_id,
                   .state = shared_state_->current_state_id,
                   .end = shared_state_->advance_state_id};
  if (starts_playing) endsong_.endsong_set_playback_id(playback_ids_.state);
}

void MediaOut::OnSeekComplete(bool notify) {
  AUDIO_LOG(kLogInfo, "SP_EVENT_SEEK_COMPLETE, is_seeking: %d", seeking_);
  if (!seeking_ && !fake_seek_pending_) return;
  seeking_ = fake_seek_pending_ = false;
  if (PipelineTrack* track = pipeline_playing_track()) {
    AUDIO_LOG(kLogTrace, "Track %u last position: %u -> %u", track->id, track->last_position_ms,
              current_position_ms_);
    track->last_position_ms = current_position_ms_;
  }
  if (notify) cb_playback_seek_notify(current_position_ms_);
}

void MediaOut::OnPause() {
  state_timer_.stop_periodic_state_update_timer();
  current_position_ms_ = mediaout_query_position("pause").value_or(current_position_ms_);
  AUDIO_LOG(kLogDebug, "current_play_position_ms=%u, %p", current_position_ms_,
            static_cast<void*>(&current_position_ms_));
}

void MediaOut::OnResume() {
  endsong_.endsong_set_intent(true);
  if (const PipelineTrack* track = pipeline_playing_track(); track && track->report_threshold_ms != 0) {
    AUDIO_LOG(kLogDebug, "Restarting periodic state update timer");
    state_timer_.start_periodic_state_update_timer();
  }
}

void MediaOut::OnPullPlayback() {
  current_position_ms_ = 0;
  AUDIO_LOG(kLogInfo, "Clearing track pipeline due to pull playback:");
  EndDeliveringStream();
  pipeline_clear();
  state_timer_.stop_periodic_state_update_timer();
  mediaout_flush_integration("pull playback");
  endsong_.endsong_set_intent(true);
}

}  // namespace orvik::spotify

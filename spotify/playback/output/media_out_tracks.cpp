// The life of a track in media output: loading, seeking, finishing, failing and stopping.

#include "spotify/core/api_callbacks.h"
#include "spotify/playback/device/device_config.h"
#include "spotify/playback/output/audio_log.h"
#include "spotify/playback/output/media_out.h"
#include "spotify/playback/report/evs_send.h"
#include "utility/text.h"

namespace orvik::spotify {
namespace {

using enum CoreEventKind;
using enum TrackDeliveryState;

// The payload of a SEEK_COMPLETE that the integration is to hear of.
constexpr int64_t kNotifyIntegration = 1;

PipelineTrack Describe(const TrackInfo& info, SourceKind source) {
  const AudioFile& file = info.selected_file;
  PipelineTrack track;
  track.playback_id = info.playback_id;
  track.format = file.format;
  track.bitrate_kbps = file.bitrate / 1000;
  track.external = trackinfo_skips_streaming(info);
  track.has_fallback = !info.files.empty();
  track.source_kind = source;
  track.report_threshold_ms = info.time_to_first_update_requested;
  track.report_interval_ms = PeriodicUpdateInterval(info);
  if (IsEmptyItem(info)) {
    AUDIO_LOG(kLogInfo, "Not setting track info because of empty file id in case of internal file");
  } else {
    endsong_set_track(track.endsong, info.uri, file.file_id);
  }
  return track;
}

// The same playback from the beginning of its file. Its stream starts at position 0, as any does.
PipelineTrack Continue(const PipelineTrack& previous, const TrackInfo& info) {
  AUDIO_LOG(kLogInfo, "Continuing track, last position: %u", previous.last_position_ms);
  PipelineTrack track = Describe(info, previous.source_kind);
  track.ms_played = previous.ms_played;
  track.report_threshold_ms = previous.report_threshold_ms;
  track.report_interval_ms = previous.report_interval_ms;
  return track;
}

void mediaout_add_track(const PipelineTrack& track) {
  const PipelineTrack* added = pipeline_push_track(track);
  if (!SP_ASSERT_AS(added, "false")) AUDIO_LOG(kLogError, "Adding new track to the pipeline failed");
  core_raise_event(NEW_TRACK_PIPELINE_ID, track_get_id(added));
}

bool IsSamePlayback(const PipelineTrack* track, const TrackInfo& info) {
  return track && track->playback_id.view() == info.playback_id.view();
}

void FallBackOrFail(const PipelineTrack& track, int error) {
  if (track.external && track.has_fallback) {
    core_raise_event(PLAY_FALLBACK_FILE);
  } else {
    core_raise_event(TRACK_FAILED, error);
  }
}

}  // namespace

void MediaOut::PlayFile(const TrackInfo& info, uint32_t start_ms) {
  const PipelineTrack* playing = pipeline_playing_track();
  EndDeliveringStream();
  if (playing && !IsSamePlayback(playing, info) && !seeking_) {
    const uint32_t position_ms = mediaout_flush_integration("play new track");
    if (PipelineTrack* track = pipeline_playing_stream())
      mediaout_position_report(*track, position_ms, "play_file");
    mediaout_finish_playing_track();
  }
  mediaout_load_track(info, start_ms);
  // Also in the middle of a seek: the integration must have let go of the old stream before the new one
  // starts.
  mediaout_flush_integration("play old track");
}

void MediaOut::QueueFile(const TrackInfo& info, SourceKind source) {
  pipeline_clear_upcoming();
  mediaout_add_track(Describe(info, source));
}

void MediaOut::mediaout_load_track(const TrackInfo& info, uint32_t start_ms) {
  core_raise_event(CURRENT_POS_POINTER, &current_position_ms_, 0);
  PipelineTrack* playing = pipeline_playing_track();
  const bool is_new = !IsSamePlayback(playing, info);
  if (is_new) {
    pipeline_clear();
    mediaout_add_track(Describe(info, SourceKind::kInternal));
    track_mark_became_playing(*pipeline_playing_track());
    state_timer_.start_periodic_state_update_timer();
  } else if (playing->has_stream()) {
    const PipelineTrack continued = Continue(*playing, info);
    pipeline_clear();
    mediaout_add_track(continued);
    AUDIO_LOG(kLogInfo, "Restarting playing track with id=%d", pipeline_playing_track()->id);
    state_timer_.start_periodic_state_update_timer();
  } else {
    pipeline_clear_upcoming();
    pipeline_reset_playing_states();
    const uint32_t id = playing->id;
    *playing = Continue(*playing, info);
    playing->id = id;
    // The last id that the streamer has heard may be that of the UPCOMING track.
    core_raise_event(NEW_TRACK_PIPELINE_ID, id);
  }

  current_position_ms_ = is_new ? 0 : start_ms;
  pending_start_position_ms_ = start_ms != 0 ? std::optional(start_ms) : std::nullopt;
  if (!is_new && start_ms == 0) core_raise_event(SEEK_COMPLETE, kNotifyIntegration, 0);
  seeking_ = start_ms != 0 || pipeline_playing_track()->ms_played != 0;
  ClearDownloadBuffer();
  feeder_.ExpectGap();
}

void MediaOut::Seek(const TrackInfo& info, uint32_t target_ms) {
  PipelineTrack* playing_track = pipeline_playing_track();
  if (!SP_ASSERT(playing_track)) {
    AUDIO_LOG(kLogError, "No playing track. Can not seek.");
    return;
  }
  current_position_ms_ = last_stop_position_ms_ = mediaout_query_position("seek").value_or(0);
  seeking_ = true;

  if (redeliver_at_resume_ || playing_track->delivery_state == DONE) {
    EndDeliveringStream();
    mediaout_load_track(info, target_ms);
    mediaout_flush_integration("seek request");
    current_position_ms_ = target_ms;
    return;
  }

  if (playing_track->download_state == DONE) {
    pipeline_clear_upcoming();
    restart_playing_track_download();
    core_raise_event(NEW_TRACK_PIPELINE_ID, playing_track->id);
  }
  if (playing_track->has_stream()) {
    mediaout_seek_integration(*playing_track, target_ms);
  } else {
    AUDIO_LOG(kLogInfo,
              "Seeking playing track which is not yet delivering, setting pending start position: %d",
              target_ms);
    pending_start_position_ms_ = target_ms;
  }
}

void MediaOut::mediaout_seek_integration(PipelineTrack& track, uint32_t position_ms) {
  AUDIO_LOG(kLogInfo, "Asking integration to seek: %d", position_ms);
  SeekStream(track, position_ms);
  mediaout_flush_integration("start seek");
  feeder_.ExpectGap();
}

void MediaOut::OnTrackFinished(uint32_t stream_id, uint32_t position_ms) {
  PipelineTrack* track = pipeline_playing_track();
  if (!track_has_id(track, stream_id)) {
    AUDIO_LOG(kLogError, "Integration reported invalid track to finish %u, expected %u", stream_id,
              track_get_id(track));
    cb_error(kSpErrorUnknownStream);
    core_raise_event(TRACK_FAILED);
    return;
  }
  AUDIO_LOG(kLogInfo, "Integration notified track %d finished at position %u ms", stream_id, position_ms);
  last_stop_position_ms_ = position_ms;

  const bool failed = track->delivery_state != DONE;
  if (failed) AUDIO_LOG(kLogError, "Track failed: It wasn't fully delivered");
  AUDIO_LOG(kLogInfo,
            "Track finished decision: delivered %d / song_length_ms: %u / ms_played %u / position_ms %u / "
            "failed %d",
            !failed, track->length_ms, track->ms_played, position_ms, failed);
  core_raise_event(failed ? TRACK_FAILED : TRACK_FINISHED);

  endsong_.endsong_set_playback_id(playback_ids_.end);
  if (track->has_stream()) mediaout_position_report(*track, position_ms, "finished");
  mediaout_finish_playing_track();
  if (const PipelineTrack* next = pipeline_playing_track(); next && next->failed) {
    AUDIO_LOG(kLogError, "Track cannot be played due to an earlier error");
    FallBackOrFail(*next, 0);
  }
  current_position_ms_ = 0;
}

void MediaOut::OnTrackError(uint32_t stream_id, uint32_t position_ms) {
  AUDIO_LOG(kLogError, "Track id %d error, playing at pos %u ms", stream_id, position_ms);
  PipelineTrack* track = pipeline_find_by_id(stream_id);
  if (!track) {
    AUDIO_LOG(kLogError, "Track error reported for unknown track");
    return;
  }
  if (track->failed) return;
  track->failed = true;
  current_position_ms_ = last_stop_position_ms_ =
      mediaout_query_position("decoder error").value_or(current_position_ms_);
  if (track == pipeline_playing_track()) FallBackOrFail(*track, -1);
  evs_send(PlaybackErrorsEvent{.device_id = devcfg_device_id(),
                               .playback_id = track->playback_id,
                               .track_uri = track->endsong.track_uri,
                               .field_7 = -1,
                               .format_name = track->external ? "external" : MediaFormatName(track->format),
                               .external = track->external,
                               .position_ms = position_ms});
}

void MediaOut::mediaout_finish_playing_track() {
  if (PipelineTrack* track = pipeline_playing_track()) {
    PlaybackStats& stats = endsong_.stats();
    uint32_t delivery_ms = 0;
    uint32_t integration_ms = 0;
    if (track->timestamp_became_playing) {
      delivery_ms = track_delivery_latency_ms(*track);
      stats.pbstats_set_delivery_latency(delivery_ms);
    }
    if (track->timestamp_first_samples_played) {
      integration_ms = track_integration_latency_ms(*track);
      stats.pbstats_set_integration_latency(integration_ms);
    }
    stats.pbstats_set_source(track->source_kind);
    AUDIO_LOG(kLogInfo, "Delivery latency was %u ms. Integration latency was %u ms", delivery_ms,
              integration_ms);

    track->endsong.file = {track->format, track->bitrate_kbps * 1000, track->file_size,
                           track->total_bytes_delivered};
    track->endsong.ms_played = track->ms_played;
    endsong_.endsong_report(track->endsong, track->playback_id, track->external);
  }

  AUDIO_LOG(kLogInfo, "Finishing playing track and advancing pipeline");
  pipeline_shift();
  if (PipelineTrack* next = pipeline_playing_track()) track_mark_became_playing(*next);
  state_timer_.start_periodic_state_update_timer();
}

void MediaOut::stop_audio_out(StopReason reason) {
  endsong_.endsong_set_playback_id(reason == StopReason::kSkipNext   ? playback_ids_.skip_next
                                   : reason == StopReason::kSkipPrev ? playback_ids_.skip_prev
                                                                     : playback_ids_.end);
  seeking_ = false;
  EndDeliveringStream();
  const std::string text = StringPrintf("stop audio: %d", static_cast<int>(reason));
  last_stop_position_ms_ = mediaout_flush_integration(text.c_str());
  AUDIO_LOG(kLogInfo, "stop_audio_out setting pos to %u", last_stop_position_ms_);
  if (PipelineTrack* track = pipeline_playing_stream()) {
    mediaout_position_report(*track, last_stop_position_ms_, text.c_str());
  }
  mediaout_finish_playing_track();

  AUDIO_LOG(kLogInfo, "Clearing all tracks from the pipeline:");
  pipeline_clear();
  state_timer_.stop_periodic_state_update_timer();
  current_position_ms_ = 0;
}

}  // namespace orvik::spotify

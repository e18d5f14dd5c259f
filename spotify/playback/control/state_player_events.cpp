// What the state player reacts to: the local user, media output and the streamer.

#include <utility>

#include "spotify/playback/control/state_player.h"
#include "spotify/playback/output/track_pipeline.h"

namespace orvik::spotify {
namespace {

using enum CoreEventKind;

// An event of the streamer may concern a track that has left the pipeline since.
bool IsCurrentStream(const CoreEvent& event) {
  // The event's value is a pipeline ID, held as a 64-bit number and narrowed here for the lookup.
  const auto id = static_cast<uint32_t>(event.get<int64_t>());
  if (pipeline_find_by_id(id)) return true;
  SP_LOG(kLogWarning, "Received stale event SP_EVENT_%s with track pipeline ID %d!",
         core_event_name(event.kind), id);
  return false;
}

}  // namespace

// Events without a case are ignored. The stream events first pass IsCurrentStream(), so a late one
// cannot alter the load state of a newer track.
void StatePlayer::HandleEvent(const CoreEvent& event) {
  switch (event.kind) {
    case PAUSE:
      // Any value other than kInternalPause counts as a pause by the user.
      OnPause(event.value != kInternalPause);
      break;
    case RESUME:
      OnResume();
      break;
    case SKIP_NEXT:
      OnSkip(Shift::kNext);
      break;
    case SKIP_PREV:
      OnSkip(Shift::kPrev);
      break;
    case SEEK:
      OnSeek(event.value);
      break;
    case SEEK_COMPLETE:
      // From here on `pending` no longer overrides the position in updates, and track ends are
      // acted on again: MoveOn() does nothing while `seeking_` is set.
      model_.positions.pending = 0;
      seeking_ = false;
      break;
    case PLAY_FILE:
    case SEEK_REQUEST:
      // Again, because the completion of an earlier seek may have been queued ahead of this event.
      model_.positions.pending = event.value;
      break;
    case SET_DOWNLOAD_POSITION:
      // The streamer is back at the current track, which a prefetch now would cut short.
      if (current_track_state_.state == Load::kHasDownloaded) current_track_state_.state = Load::kStreaming;
      // With the next track forgotten, is_prefetching() is false, so the streamer's next start and
      // finish are credited to the current track.
      next_track_state_ = {};
      break;
    case TRACK_FINISHED:
    case TRACK_FAILED:
      OnTrackEnded(event.kind == TRACK_FAILED);
      break;
    case INTERNAL_TRACK_STARTED:
      if (model_.current_state()) {
        core_raise_event(TRACK_STARTED);
      } else {
        SP_LOG(kLogWarning,
               "INTERNAL_TRACK_STARTED: not raising SP_EVENT_TRACK_STARTED as tp->current_state == NULL");
      }
      // A track that has started ends the row of errors, so only failures with no start in between
      // add up to kMaxTrackErrors.
      track_errors_ = 0;
      break;
    case STREAM_STARTED:
      if (IsCurrentStream(event)) OnStreamStarted();
      break;
    case STREAM_FINISHED:
      if (IsCurrentStream(event)) OnStreamFinished();
      break;
    case STREAM_FAILED:
      if (IsCurrentStream(event)) OnStreamFailed();
      break;
    case PLAY_FALLBACK_FILE:
      if (model_.active && SP_ASSERT_AS(model_.current_state(), "tp->current_state")) {
        trackplayback_play_fallback_file();
      }
      break;
    case REDOWNLOAD:
      // Without a prefetch there is nothing to discard: the next file is chosen when its own
      // loading begins.
      if (!is_prefetching()) break;
      SP_LOG(kLogTrace, "Bitrate changed, next file prefetch is invalid.");
      // Acted on in PlayAfterTransition(), which then starts the file from 0 instead of adopting
      // the prefetched one.
      next_invalid_ = true;
      break;
    case UPDATE_CAPABILITIES:
      OnCapabilities(*event.get<const DeviceCapabilities*>());
      break;
    case DOWNLOAD_BITRATE_HIGH:
      OnFastLink();
      break;
    case REQUEST_BITRATE:
      OnBitrateRequest(event.value);
      break;
    case LOCK_BITRATE:
      model_.qualities.locked = event.value != 0;
      break;
    case REDELIVER_AUDIO_AT_RESUME:
      redeliver_at_resume_ = event.value != 0;
      break;
    default:
      break;
  }
}

// The model notes both kinds of pause, but only the user's is reported, and only when there is a
// state to report.
void StatePlayer::OnPause(bool by_user) {
  model_.NotePause();
  if (!by_user || !model_.current_state()) return;
  model_.positions.previous = model_.positions.current();
  reporter_.Report(UpdateReason::kPauseOrResume);
}

void StatePlayer::OnResume() {
  model_.is_playing = true;
  // MoveOn() reads this after an error: a paused reference makes it clear the load states rather
  // than advance.
  model_.reference.paused = false;
  model_.positions.previous = model_.positions.current();
  reporter_.Report(UpdateReason::kPauseOrResume);
}

void StatePlayer::OnSkip(Shift direction) {
  if (!model_.current_track()) return;
  // Must precede the shift, whose update carries this as the position at which the old track was
  // left.
  model_.positions.previous = model_.positions.last_stop();
  // Lasts until the next StartFile(), which passes it on with PLAYBACK_INITIATED and falls back to
  // the remote source.
  MarkLocalIntent();
  ClearTrackStates();
  SP_LOG(kLogInfo, "skip %s", direction == Shift::kNext ? "next" : "prev");
  SP_LOG(kLogInfo, "TL Current position: %u", model_.positions.current());
  // True means that the transition is a paused one or has no target, so the skip ends in a stop.
  if (trackplayback_shift_state(direction, false)) {
    trackplayback_stop_playback(kStopPlain, true);
  } else {
    // The shift has replaced the current state, so this is the start position of the new track.
    trackplayback_play_file(model_.current_state()->initial_playback_position, false);
  }
}

void StatePlayer::OnSeek(uint32_t position_ms) {
  // Worked out before the seek, which changes the positions. For example, when paused at 42000
  // with redelivery on, a SEEK to 42000 only fetches the same audio again, and the service is told
  // nothing.
  const bool only_redelivery =
      redeliver_at_resume_ && !model_.is_playing && position_ms == model_.positions.current();
  trackplayback_seek(position_ms, model_.reference.paused);
  if (!only_redelivery) reporter_.trackplayback_put_state({UpdateReason::kSeek, position_ms});
}

void StatePlayer::OnTrackEnded(bool failed) {
  // A seek cannot complete once its track has ended. Left set, the flag would make MoveOn() return
  // at once and playback would stay on the ended track.
  if (std::exchange(seeking_, false)) core_raise_event(SEEK_COMPLETE);
  trackplayback_advance(failed);
}

// The start belongs to the next track only if the current one is fully downloaded and a next one
// is loaded; otherwise it is the current track's.
void StatePlayer::OnStreamStarted() {
  pipeline_log();
  (is_prefetching() ? next_track_state_ : current_track_state_).state = Load::kStreaming;
}

// Three cases: the prefetched file is complete; a requested file has not begun, so the finish is
// not its own and is ignored; or the current file is complete and the prefetch may begin.
void StatePlayer::OnStreamFinished() {
  if (is_prefetching()) {
    SP_LOG(kLogTrace, "already downloading next, not starting next download");
    next_track_state_.state = Load::kHasDownloaded;
  } else if (!stream_requested()) {
    // is_prefetching() requires this state. Without it, the stream events of the next track would
    // be taken for the current one's.
    current_track_state_.state = Load::kHasDownloaded;
    trackplayback_prefetch_next();
  }
}

// A failed prefetch leaves the current track playing and counts no error. `next_invalid_` keeps
// CheckPrefetch() from trying again and has the file loaded anew at its turn. A failure of the
// current track tries the fallback first and only then counts as a track error.
void StatePlayer::OnStreamFailed() {
  if (!model_.active || !model_.current_track()) return;
  if (is_prefetching()) {
    next_track_state_ = {};
    next_invalid_ = true;
  } else if (!trackplayback_play_fallback_file()) {
    current_track_state_ = {};
    OnTrackEnded(true);
  }
}

// False unless the current track plays from its external URL and lists files as well.
bool StatePlayer::trackplayback_play_fallback_file() {
  TrackInfo* track = model_.current_track();
  if (!track || !trackinfo_skips_streaming(*track) || track->files.empty()) return false;
  SP_LOG(kLogDebug, "External URL=%s, num_files=%d", track->external_url.c_str(),
         static_cast<int>(track->files.size()));
  const AudioFile* file = trackinfo_find_audio_file(*track, quality_class_for_index(model_.qualities.current),
                                                    model_.capabilities);
  if (!file) {
    SP_LOG(kLogError, "No ingested file in supported format");
    core_raise_event(TRACK_FAILED);
    // True although nothing plays: TRACK_FAILED already stands for the failure, and false would
    // make OnStreamFailed() end the track as well.
    return true;
  }
  // Both fields are set before playing, because StartFile() runs the file selection again and then
  // hands out a copy of the track.
  track->selected_file = *file;
  track->fallback_in_use = true;
  // While a stream is only requested, the intended start is in `pending`. A file requested at
  // 30000 that fails before its stream begins is thus replaced by one that also starts at 30000.
  trackplayback_play_file(stream_requested() ? model_.positions.pending : model_.positions.current(),
                          !model_.is_playing);
  return true;
}

void StatePlayer::OnCapabilities(const DeviceCapabilities& capabilities) {
  SP_LOG(kLogTrace, "Capabilities updated");
  // Stored even when the device is inactive, since later file selections use it.
  model_.capabilities = capabilities;
  const TrackInfo* track = model_.current_track();
  if (!track || !model_.active) return;
  model_.positions.trackplayback_read_position("change format");
  const AudioFile* file = trackinfo_find_audio_file(*track, track->selected_file.quality_class, capabilities);
  // Restarts only if the same quality class now yields no file or one in another format; otherwise
  // the track plays on undisturbed.
  if (!file || file->format != track->selected_file.format) ReplayAtCurrentPosition();
}

// The current track keeps its file; those after it get a better one.
void StatePlayer::OnFastLink() {
  Qualities& qualities = model_.qualities;
  const TrackInfo* track = model_.current_track();
  if (!track || !model_.active || qualities.locked) return;
  if (!track->external_url.empty() && track->files.size() < 2) return;
  // One step for each event, up to the requested quality or kSpMaxBitrate, whichever is met first.
  if (qualities.next == kSpMaxBitrate || qualities.next == qualities.requested) return;
  ++qualities.next;
  model_.positions.trackplayback_read_position("increase bitrate");
  model_.SelectAudioFiles();
  // The prefetched file has the old quality. The new one becomes `current` in
  // trackplayback_shift_state(), before the next file is started.
  if (is_prefetching()) next_invalid_ = true;
  core_raise_event(METADATA);
}

void StatePlayer::OnBitrateRequest(int quality) {
  Qualities& qualities = model_.qualities;
  if (quality == qualities.requested) return;
  // Unlike OnFastLink(), this changes `current` too, so an active device restarts its track at the
  // present position. An inactive one only keeps the values.
  qualities.requested = qualities.current = qualities.next = quality;
  if (!model_.active || !SP_ASSERT_AS(model_.current_state(), "tp->current_state")) return;
  model_.positions.trackplayback_read_position("request bitrate");
  ReplayAtCurrentPosition();
  core_raise_event(METADATA);
}

}  // namespace orvik::spotify

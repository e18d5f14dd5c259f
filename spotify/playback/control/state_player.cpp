#include "spotify/playback/control/state_player.h"

#include <memory>
#include <utility>

#include "spotify/playback/output/track_pipeline.h"

namespace orvik::spotify {
namespace {

using enum CoreEventKind;

constexpr int kMaxTrackErrors = 10;

// The copy of a track that goes out with an event, marked with the state in which it plays.
TrackInfoPtr HandOver(TrackInfo& track, const PlaybackState& state) {
  track.playback_id = state.state_id;
  return std::make_shared<const TrackInfo>(track);
}

}  // namespace

void StatePlayer::Reset() {
  ClearTrackStates();
  next_invalid_ = advance_failed_ = seeking_ = false;
  track_errors_ = 0;
}

void StatePlayer::trackplayback_play_new_state_machine(ApplyMode mode, bool restart) {
  const PlaybackState* first_state = model_.current_state();
  const bool restarted = trackplayback_apply_state(mode, restart);
  // Where an empty item has been skipped, the transition has already set the reference.
  if (model_.current_state() == first_state) model_.RefreshReference(model_.replace_cmd().first_state.paused);
  const uint32_t position_ms = restarted || seeking_ ? model_.positions.pending : model_.positions.current();
  SP_LOG(kLogInfo, "Play new state machine position: %u", position_ms);
  reporter_.trackplayback_put_state({UpdateReason::kNewStateMachine, position_ms});
}

bool StatePlayer::trackplayback_apply_state(ApplyMode mode, bool restart) {
  if (!std::exchange(model_.active, true)) core_raise_event(ACTIVE);
  model_.trackplayback_set_current_state(model_.current_state());
  model_.AnnounceOptions();
  if (model_.replace_cmd().first_state.paused && std::exchange(model_.is_playing, false)) {
    core_raise_event(PAUSE, kInternalPause);
  }
  if (!SP_ASSERT_AS(model_.current_state(), "tp->current_state")) return false;

  if (std::exchange(advance_failed_, false) && mode == ApplyMode::kStateAnswer && model_.advance_target()) {
    AdvanceLate();
    return false;
  }
  restart = NeedsRestart(restart);
  if (restart) {
    Restart();
  } else {
    ContinueTrack(mode);
  }
  core_raise_event(ITEM_LIST_CHANGED);
  CheckPrefetch();
  return restart;
}

// The new state starts to play with the answer to the update that this sends.
void StatePlayer::AdvanceLate() {
  const bool paused = trackplayback_shift_state(Shift::kAdvance, false);
  if (track_errors_ >= kMaxTrackErrors) StopAndUnload(kStopAfterErrors);
  if (paused) StopAndUnload(kStopPlain);
}

bool StatePlayer::NeedsRestart(bool changed_by_conflict) const {
  const StateId& id = model_.current_state()->state_id;
  if (id.view() != model_.last_state_id.view()) {
    SP_LOG(kLogInfo, "Current state_id changed from '%s' to '%s'. Restarting track.",
           model_.last_state_id.c_str(), id.c_str());
    return true;
  }
  if (changed_by_conflict)
    SP_LOG(kLogInfo, "State conflict response changed the state_id. Restarting track.");
  return changed_by_conflict || !current_track_state_.loaded();
}

void StatePlayer::Restart() {
  const ReplaceStateCommand& command = model_.replace_cmd();
  const uint32_t position_ms =
      command.seek_to >= 0 ? command.seek_to : model_.current_state()->initial_playback_position;
  if (position_ms > 0) {
    model_.positions.pending = position_ms;
    model_.positions.previous = model_.positions.current();
    seeking_ = true;
  }
  // Set now, because an empty item is skipped at once and that looks at the reference.
  model_.reference.paused = command.first_state.paused;
  trackplayback_play_file(position_ms, command.first_state.paused);
}

// The state is the one that is loaded already: pause, resume or seek.
void StatePlayer::ContinueTrack(ApplyMode mode) {
  const ReplaceStateCommand& command = model_.replace_cmd();
  const bool paused = command.first_state.paused;
  if (!model_.is_playing && !paused) {
    model_.is_playing = true;
    // A resume does not follow `seek_to`, so nothing else would ever clear it.
    if (!seeking_ && command.seek_to >= 0) model_.positions.pending = 0;
    if (redeliver_at_resume_) {
      trackplayback_seek(model_.positions.current(), false);
    } else {
      core_raise_event(INTERNAL_RESUME);
    }
    return;
  }

  const TrackInfo* track = model_.current_track();
  if (mode == ApplyMode::kStateAnswer || command.seek_to < 0 || !track) return;
  if (static_cast<uint32_t>(command.seek_to) > track->duration_ms) {
    core_raise_event(SKIP_NEXT);
  } else {
    trackplayback_seek(command.seek_to, paused);
  }
}

// A newer machine may name a successor for the first time, or another one.
void StatePlayer::CheckPrefetch() {
  if (current_track_state_.state != Load::kHasDownloaded) return;
  if (!next_track_state_.loaded()) {
    // After a failed prefetch the buffer and the integration still hold the start of that file.
    if (!next_invalid_) trackplayback_prefetch_next();
    return;
  }
  const TrackInfo* next = model_.track_of(model_.advance_target());
  if (next && next->selected_file.file_id != next_track_state_.file_id) {
    SP_LOG(kLogTrace, "Upcoming file.id changed from. Restarting gapless prefetch");
    next_invalid_ = true;
  }
}

void StatePlayer::trackplayback_play_file(uint32_t position_ms, bool paused) {
  if (!StartFile(position_ms, paused)) trackplayback_advance(true);
}

// False for an empty item.
bool StatePlayer::StartFile(uint32_t position_ms, bool paused) {
  TrackInfo* track = model_.current_track();
  if (!track) return true;
  if (IsEmptyItem(*track)) {
    SP_LOG(kLogError, "Tried to play an empty item!");
    seeking_ = false;
    model_.positions.pending = 0;
    return false;
  }
  trackinfo_select_audio_file(*track, model_.qualities.current, model_.capabilities);
  if (position_ms > INT32_MAX) position_ms = 0;
  SP_LOG(kLogInfo, "PLAY_FILE %d: %s (seek to %d) bitrate: %u", track->item_number, track->name.c_str(),
         position_ms, track->selected_file.bitrate / 1000);

  if (paused && model_.is_playing) core_raise_event(PAUSE, kInternalPause);
  model_.is_playing = !paused;
  model_.trackplayback_set_current_state(model_.current_state(), true);
  core_raise_event(PLAY_FILE, HandOver(*track, *model_.current_state()), position_ms);
  core_raise_event(PLAYBACK_INITIATED, static_cast<int>(std::exchange(initiated_by_, SourceKind::kRemote)));
  if (!paused) core_raise_event(INTERNAL_RESUME);

  model_.positions.pending = position_ms;
  if (position_ms == 0) seeking_ = false;  // An earlier seek will never complete now.
  next_track_state_ = {};
  current_track_state_ = {Load::kRequested, track->selected_file.file_id};
  return true;
}

// The current track has been downloaded, and nothing is loaded after it.
void StatePlayer::trackplayback_prefetch_next() {
  next_invalid_ = model_.positions.pending != 0 || seeking_;
  if (next_invalid_) return;  // The seek will need the streamer again.

  const PlaybackState* target = model_.advance_target();
  TrackInfo* track = model_.track_of(target);
  if (!track || model_.current_state()->transitions.advance.paused || IsEmptyItem(*track)) return;
  trackinfo_select_audio_file(*track, model_.qualities.next, model_.capabilities);
  initiated_by_ = SourceKind::kRemote;
  const TrackInfoPtr copy = HandOver(*track, *target);
  core_raise_event(QUEUE_FILE, copy, static_cast<int>(SourceKind::kProgress));
  core_raise_event(LOAD_NEXT_FILE, copy, 1);
  SP_LOG(kLogTrace, "LOAD_NEXT_FILE %d: '%s'", track->item_number, track->name.c_str());
  next_track_state_ = {Load::kRequested, track->selected_file.file_id};
}

void StatePlayer::trackplayback_advance(bool after_error) {
  // Each further round counts an error, so the limit on those ends the loop.
  while (!MoveOn(after_error)) after_error = true;
}

// Follows the advance transition. False when the track there has nothing to play.
bool StatePlayer::MoveOn(bool after_error) {
  model_.positions.previous = model_.positions.last_stop();
  SP_LOG(kLogInfo, "is_playing=%d is_prefetching=%d stream_requested=%d is_next_invalid=%d is_seeking=%d",
         model_.is_playing, is_prefetching(), stream_requested(), next_invalid_, seeking_);
  if (seeking_) return true;
  if (after_error) ++track_errors_;
  if (!SP_ASSERT_AS(model_.current_state(), "tp->current_state")) return true;

  if (!model_.advance_target()) {
    advance_failed_ = true;
    ClearTrackStates();
  } else if (after_error && model_.reference.paused) {
    ClearTrackStates();
  } else if (track_errors_ >= kMaxTrackErrors) {
    StopAndUnload(kStopAfterErrors);
  } else if (trackplayback_shift_state(Shift::kAdvance, after_error)) {
    StopAndUnload(kStopPlain);
  } else {
    return PlayAfterTransition(after_error);
  }
  return true;
}

bool StatePlayer::PlayAfterTransition(bool after_error) {
  const TrackInfo* track = model_.current_track();
  if (!track) {
    ClearTrackStates();
    return true;
  }
  if (track->files.empty() && track->external_url.empty()) {
    SP_LOG(kLogInfo, "Next track has no file. Advance!");
    return false;
  }
  if (std::exchange(next_invalid_, false) || after_error) {
    SP_LOG(kLogTrace, "Playing item %d: %s (prefetch was invalid)", track->item_number, track->name.c_str());
    return StartFile(0, false);
  }
  const uint32_t position_ms = model_.current_state()->initial_playback_position;
  if (position_ms != 0 || !is_prefetching()) {
    SP_LOG(kLogTrace, "Playing item %d: %s from pos %u", track->item_number, track->name.c_str(),
           position_ms);
    return StartFile(position_ms, false);
  }

  // Media output has made the prefetched track the playing one already.
  current_track_state_ = std::exchange(next_track_state_, {});
  if (current_track_state_.state == Load::kHasDownloaded) {
    SP_LOG(kLogTrace, "Next file already prefetched");
    trackplayback_prefetch_next();
  }
  return true;
}

// True when playback is not to go on: the transition is a paused one, or has no target.
bool StatePlayer::trackplayback_shift_state(Shift operation, bool track_error) {
  if (!SP_ASSERT_AS(model_.current_state(), "tp->current_state")) return true;
  const StateTransitions& to = model_.current_state()->transitions;
  const StateSelector& transition = operation == Shift::kNext   ? to.next
                                    : operation == Shift::kPrev ? to.prev
                                                                : to.advance;
  const PlaybackState* target = model_.machine().target(transition);
  if (!SP_ASSERT_AS(target, "new")) return true;

  model_.trackplayback_set_current_state(target);
  model_.qualities.current = model_.qualities.next;
  model_.RefreshReference(transition.paused);
  model_.positions.pending = 0;  // It was a position in the track that is left.
  SP_LOG(kLogInfo, "Shifting state, operation: %d, initial_playback_position: %u",
         static_cast<int>(operation), target->initial_playback_position);
  reporter_.trackplayback_put_state({.reason = UpdateReason::kTransition,
                                     .position_ms = target->initial_playback_position,
                                     .reason_text = track_error ? "track-error" : ""});
  core_raise_event(METADATA);
  reporter_.RestartPeriodicUpdates();
  return transition.paused;
}

void StatePlayer::trackplayback_seek(uint32_t position_ms, bool paused) {
  Positions& positions = model_.positions;
  SP_LOG(kLogInfo, "TL current_pos: %u, last_track_pos %u, seek_to_ms %d", positions.current(),
         positions.last_stop(), position_ms);
  SP_ASSERT_AS(model_.current_state(), "tp->current_state");
  TrackInfo* track = model_.current_track();
  if (!track) return;
  positions.pending = position_ms;
  positions.previous = positions.current();

  const PipelineTrack* playing = pipeline_playing_track();
  if (redeliver_at_resume_ && !playing) {
    SP_LOG(kLogInfo, "Redelivery is not possible without a playing track!");
    return;
  }
  if (!current_track_state_.loaded()) {
    // Playback has stopped, and media output has nothing to seek in.
    trackplayback_play_file(position_ms, paused);
    return;
  }
  const TrackInfoPtr copy = HandOver(*track, *model_.current_state());
  if (redeliver_at_resume_ || !playing || playing->download_state != TrackDeliveryState::IN_PROGRESS) {
    // The streamer has gone on to another file, or has not begun.
    core_raise_event(LOAD_NEXT_FILE, copy, 1);
    next_track_state_ = {};
    current_track_state_.state = Load::kStreaming;
  }
  core_raise_event(SEEK_REQUEST, copy, position_ms);
  if (!paused) core_raise_event(INTERNAL_RESUME);
  seeking_ = true;
}

void StatePlayer::trackplayback_stop_playback(StopKind kind, bool pause) {
  if (!model_.active) return;
  core_raise_event(STOP, kind);
  core_raise_event(AUDIO_DELIVERY_DONE);
  core_raise_event(PLAYBACK_FINISHED);
  if (kind == kStopDeactivate) {
    core_raise_event(INACTIVE);
    model_.active = false;
  }
  if (pause) {
    core_raise_event(PAUSE, kInternalPause);
    model_.is_playing = false;
  }
  // Nothing is loaded any more, so the same state starts anew when it is sent again.
  ClearTrackStates();
  seeking_ = false;
}

void StatePlayer::StopAndUnload(StopKind kind) {
  if (kind == kStopAfterErrors)
    SP_LOG(kLogError, "stopping due to too many track errors (%d)!", track_errors_);
  trackplayback_stop_playback(kind, true);
  ClearTrackStates();
}

}  // namespace orvik::spotify

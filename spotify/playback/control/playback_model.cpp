/*
 * Keeps the installed command and everything derived from it. current_state_ points into
 * replace_cmd_, so the two must change together. Install swaps the command and drops the state,
 * Select finds the new state and chooses the files, and trackplayback_set_current_state fills
 * shared_ and announces it. The reference moves separately, through RefreshReference, so callers
 * can still compare the new state with the last one after Select.
 */
#include "spotify/playback/control/playback_model.h"

#include "spotify/core/api_callbacks.h"
#include "spotify/core/events.h"
#include "spotify/core/log.h"
#include "spotify/playback/output/track_pipeline.h"

namespace orvik::spotify {

void Positions::trackplayback_read_position(const char* reason) {
  const PipelineTrack* track = pipeline_playing_stream();
  // Without a playing stream both positions keep their values.
  if (!track) return;
  const uint32_t position_ms = cb_stream_get_position(track->id);
  SP_LOG(kLogDebug, "Got position (%s) track_id %u: %u, previous_pos: %u", reason, track->id, position_ms,
         previous.value_or(StateRequest::kNoPosition));
  previous = position_ms;
  if (current_ms) *current_ms = position_ms;
}

void PlaybackModel::Install(const ReplaceStateCommand& command) {
  replace_cmd_ = command;
  // The old pointer led into the machine that has just been overwritten.
  current_state_ = nullptr;
  state_machine_resolve(machine());
}

void PlaybackModel::Install(const StateResponse& response) {
  // A response brings only a machine and a selected state, so fields of the earlier command, such
  // as its seek target or alias, must not linger.
  pb_reset(replace_cmd_);
  replace_cmd_.state_machine = response.state_machine;
  replace_cmd_.first_state = response.selected_state;
  current_state_ = nullptr;
  state_machine_resolve(machine());
}

bool PlaybackModel::Select(const StateSelector& selector) {
  current_state_ = machine().target(selector);
  if (!current_state_) {
    ClearCurrentState();
    return false;
  }
  // Needs current_state_ to be set already, because the current track is given a different quality
  // from the others.
  SelectAudioFiles();
  // A track that has fallen back stays with its file when the service sends it again.
  const PipelineTrack* playing = pipeline_playing_track();
  if (playing && !playing->external && playing->playback_id.view() == current_state_->state_id.view()) {
    if (TrackInfo* track = current_track()) track->fallback_in_use = !track->external_url.empty();
  }
  return true;
}

void PlaybackModel::SelectAudioFiles() {
  for (TrackInfo& track : replace_cmd_.state_machine.tracks) {
    // Tracks are compared by address, so another entry for the same song counts as a following
    // one. With qualities.current at 1 and next at 3, only the current entry is chosen with 1.
    trackinfo_select_audio_file(track, &track == current_track() ? qualities.current : qualities.next,
                                capabilities);
  }
}

void PlaybackModel::trackplayback_set_current_state(const PlaybackState* state, bool starts_playing) {
  current_state_ = state;
  // Built anew each time, so that nothing of the former state remains when there is no state or no
  // track. The event is raised in that case too.
  shared_ = {.alias_index = selected_alias_index};
  if (state) {
    const auto id_of = [&](const StateSelector& selector) {
      return ReferenceTo(machine(), selector).state_id;
    };
    shared_.machine = &machine();
    shared_.state = state;
    shared_.next_state_id = id_of(state->transitions.next);
    shared_.prev_state_id = id_of(state->transitions.prev);
    shared_.current_state_id = state->state_id;
    shared_.advance_state_id = id_of(state->transitions.advance);
  }
  if (const TrackInfo* track = current_track()) {
    shared_.track = track;
    shared_.track_uri = track->uri;
    shared_.context_uri = track->context_uri;
    shared_.item_number = track->item_number;
  }
  core_raise_event(CoreEventKind::TPAPI_STATE_CHANGE, starts_playing);
}

void PlaybackModel::ClearCurrentState() {
  // With the id gone, the next state that has one counts as changed when commands compare against
  // it.
  last_state_id.clear();
  trackplayback_set_current_state(nullptr);
}

void PlaybackModel::AnnounceOptions() const {
  const PlaybackOptions& options = machine().attributes.options;
  core_raise_event(CoreEventKind::SET_SHUFFLE, options.shuffle);
  // Repeating the track wins when both repeat options are set.
  core_raise_event(CoreEventKind::SET_REPEAT, options.repeat_track     ? kSpRepeatTrack
                                              : options.repeat_context ? kSpRepeatContext
                                                                       : kSpRepeatOff);
}

void PlaybackModel::RefreshReference(bool paused) {
  // A machine without an id leaves the known one in place. With no current state, as after Install
  // alone, the state id becomes empty while the machine id is still the new one.
  if (!machine().state_machine_id.empty()) reference.state_machine_id = machine().state_machine_id;
  reference.state_id = last_state_id = current_state_ ? current_state_->state_id : StateId{};
  reference.paused = paused;
}

void PlaybackModel::NotePause() {
  is_playing = false;
  // An empty reference is left as it is, so that it still equals a default one when state answers
  // are checked against it.
  if (!reference.state_machine_id.empty()) reference.paused = true;
}

void PlaybackModel::Reset() {
  reference = {};
  active = is_playing = false;
  positions.pending = 0;
  selected_alias_index = kSpNoAlias;
  pb_reset(replace_cmd_);
  // Comes last: it drops the pointer into the command just reset and publishes the empty state.
  // Qualities, capabilities and can_play survive a reset.
  ClearCurrentState();
}

PlaybackStatus PlaybackModel::Status(uint32_t position_ms) const {
  // Playing is taken from the reference and not from is_playing, so it agrees with the state that
  // the service is told about. Without a current track the file and duration fields keep their
  // defaults.
  PlaybackStatus status{.is_playing = !reference.paused, .position_ms = position_ms, .can_play = can_play};
  if (const TrackInfo* track = machine().track_of(current_state_)) {
    status.duration_ms = track->duration_ms;
    status.file_preference = track->selected_file.preference;
    status.file_kind = track->selected_file.kind;
  }
  return status;
}

}  // namespace orvik::spotify

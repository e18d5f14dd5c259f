/*
 * Presents another device's playback by taking a start position from the installed command and
 * adding the time that passes locally at each Pump.
 */
#include "spotify/playback/control/observer.h"

#include <algorithm>
#include <utility>

#include "spotify/core/core.h"
#include "spotify/playback/control/state_player.h"

namespace orvik::spotify {

void Observer::trackplayback_observe_update() {
  using enum CoreEventKind;
  const ReplaceStateCommand& command = model_.replace_cmd();
  model_.is_playing = model_.current_state() && !command.observe_state.paused;
  // A negative seek_to carries no position, so observing starts at 0.
  position_ms_ = std::max(command.seek_to, 0);
  observed_at_ms_ = core_now_ms();
  // Hardly any time has passed yet, but for a playing track this caps the position at the duration
  // before it is published.
  Pump();

  core_raise_event(CURRENT_POS_POINTER, &position_ms_, 0);
  if (model_.is_playing) {
    core_raise_event(OBSERVE_PLAY);
  } else {
    core_raise_event(PAUSE, kInternalPause);
  }
  model_.trackplayback_set_current_state(model_.current_state());
  model_.AnnounceOptions();
  core_raise_event(ITEM_LIST_CHANGED);
}

void Observer::Pump() {
  const TrackInfo* track = model_.current_track();
  if (model_.active || !model_.is_playing || !track) return;
  const uint64_t now_ms = core_now_ms();
  // Moving the time stamp along counts each span once: with a stamp of 1000 and now 1250, 250 ms
  // are added and the next span starts at 1250.
  const uint64_t elapsed_ms = now_ms - std::exchange(observed_at_ms_, now_ms);
  position_ms_ = std::min<uint64_t>(position_ms_ + elapsed_ms, track->duration_ms);
}

}  // namespace orvik::spotify

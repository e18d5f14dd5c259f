#include "spotify/playback/control/track_playback.h"

#include <string>
#include <utility>

#include "spotify/core/errors.h"
#include "spotify/core/module_memory.h"
#include "spotify/core/util_uri.h"
#include "spotify/playback/modules.h"

namespace orvik::spotify {

using enum CoreEventKind;

int trackplayback_init(CoreModule& module) {
  TrackPlayback* playback = core_new<TrackPlayback>(hermes_request);
  if (!playback) return kErrNoMemory;
  playback->Attach(module);
  const auto on_push = [playback](std::string_view command, ByteView body) {
    playback->trackplayback_handle_push(command, body);
    // A command raises up to a dozen events, so a burst of them read in one go would overflow the queue.
    return kStopReading;
  };
  hermes_register_push_handler(std::string(kDeviceStateBaseUri) + "/", on_push);
  return 0;
}

TrackPlayback::TrackPlayback(RequestFunction request)
    : link_(std::move(request)),
      reporter_(link_, model_,
                {.on_answer = [this](ByteView body) { commands_.HandleStateAnswer(body); },
                 .on_all_answered = [this] { requests_.SendDelayedQueueRequest(); }}) {}

void TrackPlayback::Attach(CoreModule& module) {
  module.pump = [this] {
    trackplayback_pump();
    return 0;
  };
  module.on_event = [this](const CoreEvent& event) { trackplayback_handle_event(event); };
  core_raise_event(TPAPI_SHARED_STATE_POINTER, &model_.shared(), 0);
}

void TrackPlayback::trackplayback_pump() {
  registration_.Pump();
  if (ms_played_ && player_.settled()) reporter_.CheckPeriodicUpdate(*ms_played_);
  observer_.Pump();
}

void TrackPlayback::trackplayback_handle_event(const CoreEvent& event) {
  registration_.HandleEvent(event);
  player_.HandleEvent(event);
  switch (event.kind) {
    case CURRENT_POS_POINTER:
      model_.positions.current_ms = event.get<uint32_t*>();
      break;
    case PREVIOUS_POSITION:
      model_.positions.last_stop_ms = event.get<uint32_t*>();
      break;
    case MS_PLAYED_POINTER:
      ms_played_ = event.get<uint32_t*>();
      break;
    case PERIODIC_STATE_UPDATE_TIME:
      reporter_.SendPeriodicUpdate(event.value);
      break;
    case LOGGED_IN:
      model_.positions.previous.reset();
      link_.logged_in = true;
      break;
    case LOGGED_OUT:
      commands_.ResetPlayback();
      link_.logged_in = false;
      break;
    case INACTIVE:
      OnInactive(event.value != 0);
      break;
    case CAN_PLAY:
      OnCanPlay(event.value != 0);
      break;
    case STOP:
      if (event.value == kStopDeactivate) OnStopToDeactivate();
      break;
    default:
      HandleUserRequest(event);
  }
}

void TrackPlayback::HandleUserRequest(const CoreEvent& event) {
  switch (event.kind) {
    case PLAY_URI:
      player_.MarkLocalIntent();
      requests_.Play(*event.get<const PlayRequest*>(), registration_.connect_disabled());
      model_.positions.previous = model_.positions.last_stop();
      break;
    case PULL_PLAYBACK:
    case PULL_PLAYBACK_NO_PLAYBACK_INTERRUPTION:
      player_.MarkLocalIntent();
      requests_.PullPlayback(event.value != 0, event.get<int64_t>());
      break;
    case QUEUE_URI:
      requests_.Queue(event.get<std::string>(), reporter_.pending_updates());
      break;
    case INTERNAL_SHUFFLE:
      requests_.Shuffle(event.value != 0);
      break;
    case INTERNAL_REPEAT:
      requests_.Repeat(event.value);
      break;
    case SET_VOLUME:
    case CONNECT_SET_VOLUME:
      if (link_.logged_in) volume_.volume_request_send(event.value);
      break;
    default:
      break;
  }
}

void TrackPlayback::OnInactive(bool stays_active) {
  if (!std::exchange(model_.active, stays_active)) return;
  model_.ClearCurrentState();
  model_.reference = {};
  player_.Reset();
  reporter_.trackplayback_put_state({.reason = UpdateReason::kInactive,
                                     .position_ms = model_.positions.current(),
                                     .empty = true,
                                     .wants_answer = false});
}

void TrackPlayback::OnCanPlay(bool can_play) {
  model_.can_play = can_play;
  if (!can_play) model_.NotePause();
  model_.positions.previous = model_.positions.current();
  reporter_.trackplayback_put_state({.reason = UpdateReason::kCanPlay,
                                     .position_ms = model_.positions.current(),
                                     .wants_answer = can_play});
}

void TrackPlayback::OnStopToDeactivate() {
  if (model_.reference.state_machine_id.empty()) return;
  model_.positions.previous = model_.positions.current();
  reporter_.trackplayback_put_state(
      {.reason = UpdateReason::kStopped, .position_ms = model_.positions.current(), .empty = true});
}

}  // namespace orvik::spotify

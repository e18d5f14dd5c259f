#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>

#include "spotify/core/timer.h"
#include "spotify/playback/control/playback_model.h"
#include "spotify/playback/control/service_link.h"

namespace orvik::spotify {

// What one state update says besides the reference.
struct StateUpdate {
  UpdateReason reason = UpdateReason::kNone;
  uint32_t position_ms = 0;
  bool empty = false;  // Names no state.
  bool wants_answer = true;
  int32_t counter = 0;
  std::string_view reason_text;
};

// Keeps the service informed of the device's state: on every change, periodically while a track plays, and
// after an hour of silence.
class StateReporter {
 public:
  // Who hears of the service's answers.
  struct Listener {
    std::function<void(ByteView body)> on_answer;
    std::function<void()> on_all_answered;
  };

  StateReporter(ServiceLink& link, PlaybackModel& model, Listener listener)
      : link_(link), model_(model), listener_(std::move(listener)) {}

  // Sends nothing unless registered and connected.
  void trackplayback_put_state(const StateUpdate& update);
  // An update at the current position.
  void Report(UpdateReason reason) { trackplayback_put_state({reason, model_.positions.current()}); }
  // Takes a message id.
  StateRequest build_state_request(const StateUpdate& update);
  int pending_updates() const { return pending_updates_; }

  void start_state_refresh_timer();

  // Counts anew for the current track; without one there are no periodic updates.
  void RestartPeriodicUpdates();
  void SendPeriodicUpdate(uint32_t position_ms);
  // For a media output that publishes its ms played, and keeps no timer of its own.
  void CheckPeriodicUpdate(uint32_t ms_played);

 private:
  void state_response(int error, ByteView body);
  void state_update_done();
  void state_refresh_timer_expired();

  ServiceLink& link_;
  PlaybackModel& model_;
  const Listener listener_;
  int pending_updates_ = 0;

  ScopedTimer state_refresh_timer_;
  bool refresh_has_fired_ = false;

  int32_t periodic_update_counter_ = 0;
  uint32_t next_push_ms_played_ = UINT32_MAX;
};

}  // namespace orvik::spotify

/*
 * Tells the service about the playback state and decides when to repeat that. An update becomes a
 * request built from the shared model, goes out through the link, and is counted until its reply
 * arrives; the listener then gets the answer, and word when no reply is outstanding. Two clocks
 * cause periodic updates: a refresh timer, which sending an update sets anew, and a threshold of
 * played milliseconds, which is reset when the player moves to another state.
 */
#include "spotify/playback/control/state_reporter.h"

#include <algorithm>

#include "spotify/core/util_math.h"
#include "spotify/core/util_uri.h"
#include "spotify/playback/device/device_config.h"

namespace orvik::spotify {
namespace {

constexpr uint32_t kMinRefreshS = 3600;
// The largest number of seconds whose milliseconds fit in 32 bits: 4294967 s gives 4294967000 ms.
constexpr uint32_t kMaxRefreshS = UINT32_MAX / 1000;

}  // namespace

void StateReporter::trackplayback_put_state(const StateUpdate& update) {
  SP_LOG(kLogInfo, "State update, position: %u previous position: %u, empty: %d counter: %u source: %u",
         update.position_ms, model_.positions.previous.value_or(StateRequest::kNoPosition), update.empty,
         update.counter, static_cast<uint32_t>(update.reason));
  if (!link_.logged_in || !link_.connected()) return;

  HermesCallback on_reply = [this](int, int error, ByteView body) { state_response(error, body); };
  // Without a wanted answer the reply only lowers the count, and its error and body are dropped.
  if (!update.wants_answer) on_reply = [this](int, int, ByteView) { state_update_done(); };
  const std::optional<int> result =
      link_.Send(build_state_request(update), {.name = "StateRequest",
                                               .max_size = StateRequest::kMaxSize,
                                               .method = HERMES_PUT,
                                               .uri = util_format_device_state_uri(devcfg_device_id()),
                                               .on_reply = std::move(on_reply)});
  // The message never reached hermes: the last stop is kept for the next update, and the timer
  // runs on as it was.
  if (!result) return;
  model_.positions.ClearLastStop();
  if (*result < 0) {
    SP_LOG(kLogError, "Failed to send put state request (error %d)", *result);
  } else {
    // Only accepted requests are counted, as state_update_done() takes one off for each reply.
    ++pending_updates_;
  }
  start_state_refresh_timer();
}

StateRequest StateReporter::build_state_request(const StateUpdate& update) {
  const Positions& positions = model_.positions;
  // During a jump the target is reported instead of the caller's position: with `previous` at
  // 50000 and `pending` at 90000, the status says 90000. A `pending` of 0 means no jump.
  const bool jumping = positions.previous && positions.pending != 0;
  StateRequest request{.message_id = link_.TakeMessageId(),
                       .state_ref = model_.reference,
                       .status = model_.Status(jumping ? positions.pending : update.position_ms),
                       .previous_position_ms = positions.previous.value_or(StateRequest::kNoPosition),
                       .periodic_update_counter = update.counter,
                       .reason = update.reason,
                       .reason_text = update.reason_text};
  // Clears the request's copy only; the model keeps its reference.
  if (update.empty) request.state_ref.state_id.clear();
  return request;
}

void StateReporter::state_response(int error, ByteView body) {
  SP_LOG(kLogInfo, "Got state response");
  // Comes first, so that updates sent while the answer is handled are counted from a settled
  // number.
  state_update_done();
  if (error != 0) {
    SP_LOG(kLogError, "State cb error %d", error);
  } else {
    listener_.on_answer(body);
  }
}

void StateReporter::state_update_done() {
  if (--pending_updates_ == 0) listener_.on_all_answered();
}

void StateReporter::start_state_refresh_timer() {
  const uint32_t received_s = link_.state_refresh_interval_s;
  if (received_s == 0) return;
  const uint32_t interval_s = std::min(received_s, kMaxRefreshS);
  // The jitter spreads devices that all came up at the same moment.
  const uint32_t max_jitter_ms = std::min<uint32_t>(interval_s * 3 / 4 * 1000, INT32_MAX);
  const uint32_t jitter_ms = refresh_has_fired_ ? 0 : util_random_in_range(0, max_jitter_ms);
  // The jitter is at most three quarters of the interval, so the subtraction cannot wrap. An
  // interval of 7200 s gives 1800 to 7200 s; one of 600 s is raised to 3600 s, less up to 450 s.
  const uint32_t delay_ms = std::max(interval_s, kMinRefreshS) * 1000 - jitter_ms;
  state_refresh_timer_.Start(delay_ms, [this] { state_refresh_timer_expired(); });
  SP_LOG(kLogTrace, "state_refresh_timer set to %u (received %u, jitter %u)", delay_ms, received_s,
         jitter_ms);
}

void StateReporter::state_refresh_timer_expired() {
  // Set before the timer is restarted, so that this and later delays have no jitter.
  refresh_has_fired_ = true;
  // Restarted before reporting, because an update returns early when the device is offline and
  // would leave the timer stopped.
  start_state_refresh_timer();
  Report(UpdateReason::kPeriodic);
}

void StateReporter::RestartPeriodicUpdates() {
  periodic_update_counter_ = 0;
  // UINT32_MAX switches the updates off, as no played time can exceed it.
  next_push_ms_played_ = UINT32_MAX;
  const TrackInfo* track = model_.current_track();
  if (!track) return;
  if (track->time_to_first_update_requested != 0)
    next_push_ms_played_ = track->time_to_first_update_requested;
  SP_LOG(kLogTrace,
         "time_to_first_update_requested: %u ms, next_push_ms_played set to: %u ms, periodic_update_time_ms "
         "requested: %u ms",
         track->time_to_first_update_requested, next_push_ms_played_, track->periodic_update_time_ms);
}

void StateReporter::SendPeriodicUpdate(uint32_t position_ms) {
  model_.positions.previous = position_ms;
  ++periodic_update_counter_;
  SP_LOG(
      kLogInfo,
      "Sending a per-track periodic update to track-playback. current-position %u periodic_update_counter %u",
      position_ms, periodic_update_counter_);
  trackplayback_put_state(
      {.reason = UpdateReason::kPeriodic, .position_ms = position_ms, .counter = periodic_update_counter_});
}

void StateReporter::CheckPeriodicUpdate(uint32_t ms_played) {
  const TrackInfo* track = model_.current_track();
  // The threshold must be exceeded, not just reached.
  if (!link_.connected() || !track || next_push_ms_played_ >= ms_played) return;
  SendPeriodicUpdate(model_.positions.current());
  if (const uint32_t interval_ms = PeriodicUpdateInterval(*track)) {
    // Counts from the time actually played: with a threshold of 30000, an interval of 60000 and
    // 30250 played, the next threshold is 90250. The sum is made in 64 bits so that it is capped
    // instead of wrapping.
    next_push_ms_played_ = std::min<uint64_t>(uint64_t{ms_played} + interval_ms, UINT32_MAX);
    SP_LOG(kLogDebug,
           "Next per-track periodic update will happen in %u ms, (requested interval from backend: %u ms)",
           interval_ms, track->periodic_update_time_ms);
  } else {
    next_push_ms_played_ = UINT32_MAX;
    SP_LOG(kLogDebug, "Setting next_push_ms_played to UINT_MAX - no periodic updates");
  }
}

}  // namespace orvik::spotify

/*
 * Gathers references to rejected commands into request_, sends them as one conflict request and
 * hands the commands of the answer to settle_. With no answer outstanding a rejection goes out at
 * once; otherwise it stays in request_ until an answer leads to the next send or the buffer is
 * full. Settling may reject commands again, so control can run from a response back into a new
 * request.
 */
#include "spotify/playback/control/conflict_exchange.h"

#include "spotify/core/util_uri.h"
#include "spotify/playback/device/device_config.h"

namespace orvik::spotify {

void ConflictExchange::queue_state_conflict(const ReplaceStateCommand& rejected) {
  // A message id is taken only once the reference has been stored, so a rejection that is dropped
  // uses up no id.
  if (request_.rejected_refs.push_back(ReferenceTo(rejected.state_machine, rejected.first_state))) {
    request_.message_ids.push_back(link_.TakeMessageId());
  } else {
    SP_LOG(kLogTrace, "Conflict cache full, trying to send again.");
  }
  if (!pending_ || request_.rejected_refs.full()) {
    send_state_conflict();
  } else {
    SP_LOG(kLogTrace, "Conflict response pending and %zu/%zu in buffer. Waiting",
           request_.rejected_refs.size(), kMaxConflicts);
  }
}

void ConflictExchange::send_state_conflict() {
  const StateRef& reference = model_.reference;
  SP_LOG(kLogTrace, "Sending state conflict: machine: %s state: %s paused: %d availble: %d position: %u",
         reference.state_machine_id.c_str(), reference.state_id.c_str(), reference.paused, model_.can_play,
         model_.positions.current());
  request_.state_ref = reference;
  request_.status = model_.Status(model_.positions.current());
  request_.field_5 = true;
  const std::optional<int> result = link_.Send(
      request_,
      {.name = "StateConflictRequest",
       .max_size = StateConflictRequest::kMaxSize,
       .uri = util_format_device_state_conflict_uri(devcfg_device_id()),
       .on_reply = [this](int, int error, ByteView body) { state_conflict_response(error, body); }});
  if (!SP_ASSERT_AS(result, "buffer")) return;
  // After a failed send request_ keeps its references and pending_ is not set, so the next
  // rejection tries again, even if the buffer has no room for it.
  if (*result < 0) {
    SP_LOG(kLogError, "Failed to send state conflict request (error %d)", *result);
    return;
  }
  pending_ = true;
  request_ = {};
}

void ConflictExchange::state_conflict_response(int error, ByteView body) {
  // Cleared ahead of the error check, as a failed exchange would otherwise hold back later
  // rejections until the buffer is full.
  pending_ = false;
  if (error != 0) {
    SP_LOG(kLogError, "State conflict cb error %d", error);
    return;
  }
  SP_LOG(kLogInfo, "Got state conflict response");
  if (!pb_decode(response_, body)) {
    SP_LOG(kLogError, "Failed to decode StateConflictResponse: %s", pb_last_error());
    SP_ASSERT_FAILED("StateConflictResponse failed");
    return;
  }
  if (response_.commands.empty()) return;
  settle_(response_);
  // Covers rejections that gathered while the answer was outstanding or that settling has left in
  // the buffer.
  if (!request_.rejected_refs.empty()) send_state_conflict();
}

}  // namespace orvik::spotify

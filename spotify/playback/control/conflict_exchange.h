#pragma once

#include <functional>
#include <utility>

#include "spotify/playback/control/playback_model.h"
#include "spotify/playback/control/service_link.h"

namespace orvik::spotify {

// Tells the service of commands that were meant for another state than the device's, and receives the
// commands that settle the matter.
class ConflictExchange {
 public:
  using Settle = std::function<void(const StateConflictResponse&)>;

  ConflictExchange(ServiceLink& link, const PlaybackModel& model, Settle settle)
      : link_(link), model_(model), settle_(std::move(settle)) {}

  // While an answer is outstanding, rejections wait for it, unless three have gathered. A fourth is lost.
  void queue_state_conflict(const ReplaceStateCommand& rejected);
  void Reset() { pending_ = false; }

 private:
  void send_state_conflict();
  void state_conflict_response(int error, ByteView body);

  ServiceLink& link_;
  const PlaybackModel& model_;
  const Settle settle_;
  StateConflictRequest request_;
  StateConflictResponse response_;  // Too large for the stack.
  bool pending_ = false;
};

}  // namespace orvik::spotify

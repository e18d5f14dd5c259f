/*
 * Prices what waits on a link, each live pong at 256 bytes, and latches the first refusal.
 */
#include "zorev/clientcomm/link_output.h"

namespace quarn {

bool LinkOutput::admits(std::uint64_t queued, std::uint64_t bytes) {
  // With nothing queued, 1,048,320 bytes still fit.
  if (!over_bound_) over_bound_ = queued + waitingPongs() * kMessageCost + bytes + kMessageCost > kBound;
  return !over_bound_;
}

void LinkOutput::addPong(std::weak_ptr<const void> pong) { pongs_.push_back(std::move(pong)); }

std::uint64_t LinkOutput::waitingPongs() {
  while (!pongs_.empty() && pongs_.front().expired()) pongs_.pop_front();
  return pongs_.size();
}

}  // namespace quarn

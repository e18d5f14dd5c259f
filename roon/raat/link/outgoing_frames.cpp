#include "roon/raat/link/outgoing_frames.h"

#include <utility>

namespace orvik::roon {

bool OutgoingFrames::push(const Frame& frame, RC__ByteBudget::Share share) {
  const int64_t size = int64_t{kFrameHeaderSize} + static_cast<int64_t>(frame.body.size());
  if (size > most_unsent_bytes_ - unsent_bytes()) return false;
  append_frame(pending_.bytes, frame);
  if (share) pending_.shares.push_back(std::move(share));
  return true;
}

std::optional<OutgoingFrames::Batch> OutgoingFrames::take_batch() {
  if (writing_bytes_ != 0 || pending_.bytes.empty()) return std::nullopt;
  writing_bytes_ = static_cast<int64_t>(pending_.bytes.size());
  return std::exchange(pending_, {});
}

}  // namespace orvik::roon

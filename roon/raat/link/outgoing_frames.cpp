#include "roon/raat/link/outgoing_frames.h"

#include <utility>

namespace orvik::roon {
namespace {

// A body this long is not worth copying to save a piece.
constexpr size_t kOwnPieceBytes = 4096;
// Small frames gathered into one piece, which thus grows by copying only up to this.
constexpr size_t kGatheredPieceBytes = 65536;

}  // namespace

void OutgoingFrames::gather(ByteView bytes) {
  if (!gathering_ || pending_.pieces.back().size() + bytes.size() > kGatheredPieceBytes) {
    pending_.pieces.emplace_back();
    gathering_ = true;
  }
  Bytes& piece = pending_.pieces.back();
  piece.insert(piece.end(), bytes.begin(), bytes.end());
}

bool OutgoingFrames::push(Frame frame, RC__ByteBudget::Share share) {
  const int64_t size = int64_t{kFrameHeaderSize} + static_cast<int64_t>(frame.body.size());
  if (size > most_unsent_bytes_ - unsent_bytes()) return false;
  gather(encode_frame_header(frame));
  if (frame.body.size() < kOwnPieceBytes) {
    gather(frame.body);
  } else {
    pending_.pieces.push_back(std::move(frame.body));
    gathering_ = false;
  }
  pending_.bytes += size;
  if (share) pending_.shares.push_back(std::move(share));
  return true;
}

std::optional<OutgoingFrames::Batch> OutgoingFrames::take_batch() {
  if (writing_bytes_ != 0 || pending_.pieces.empty()) return std::nullopt;
  writing_bytes_ = pending_.bytes;
  gathering_ = false;
  return std::exchange(pending_, {});
}

}  // namespace orvik::roon

#include "player/dbus/progress_tracker.h"

namespace orvik {
namespace {

constexpr int64_t kTrackEndingMs = 9999;

}  // namespace

uint32_t ProgressTracker::ProgressAt(int64_t position) const {
  return static_cast<uint32_t>(position) - base_ + offset_;
}

void ProgressTracker::CompleteSeek(int64_t position) {
  base_ = offset_ = 0;
  SetPosition(position);
}

ProgressTracker::Jump ProgressTracker::SetOffset(uint32_t offset) {
  const Jump jump = position_ ? Jump{ProgressAt(*position_), offset} : Jump{0, 0};
  base_ = position_.value_or(0);
  offset_ = offset;
  return jump;
}

void ProgressTracker::BeginTrack() {
  base_ = position_.value_or(0);
  position_.reset();
  track_ending_sent_ = false;
}

void ProgressTracker::Reset() {
  position_.reset();
  duration_.reset();
  base_ = 0;
  track_ending_sent_ = false;
}

std::optional<ProgressTracker::TrackEnding> ProgressTracker::TakeTrackEnding() {
  if (!duration_ || !position_ || track_ending_sent_) return std::nullopt;
  const uint32_t progress = ProgressAt(*position_);
  if (*duration_ - progress > kTrackEndingMs) return std::nullopt;
  track_ending_sent_ = true;
  return TrackEnding{*duration_, progress};
}

}  // namespace orvik

#pragma once

#include <cstdint>
#include <optional>

namespace orvik {

// Turns the player's position into the progress of the track that is heard. The two differ when a component
// streams several tracks through one playable: the progress then counts from where the track began, plus any
// offset that the component has named. Times are milliseconds, and wrap at 32 bits as they do on the bus.
class ProgressTracker {
 public:
  struct Jump {
    uint32_t from;
    uint32_t to;
  };
  struct TrackEnding {
    int64_t duration;
    uint32_t progress;
  };

  uint32_t ProgressAt(int64_t position) const;

  void SetPosition(int64_t position) { position_ = static_cast<uint32_t>(position); }
  void SetDuration(int64_t duration) { duration_ = duration; }
  // After the player's own seek the progress is the position again.
  void CompleteSeek(int64_t position);
  // The progress is `offset` at the last known position.
  Jump SetOffset(uint32_t offset);
  // Another track begins within the playable. The offset stays.
  void BeginTrack();
  // For another playable, or none. The offset stays: a component may name it before it starts the playable.
  void Reset();

  // Answers once per track, when less than ten seconds of it remain.
  std::optional<TrackEnding> TakeTrackEnding();

 private:
  std::optional<uint32_t> position_;
  std::optional<int64_t> duration_;
  uint32_t base_ = 0;
  uint32_t offset_ = 0;
  bool track_ending_sent_ = false;
};

}  // namespace orvik

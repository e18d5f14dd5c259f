#pragma once

#include <deque>
#include <optional>

#include "player/core/play_order.h"
#include "player/model/ovkplayable.h"
#include "player/model/player_modes.h"

namespace orvik {

// The playables, the order they play in, and the rules for what follows what. It only keeps the books.
//
// Two marks move with the playables when others come and go. The step is what the next start plays, and may
// lie outside the queue. The current place is what was started, for as long as it has not been stopped.
class PlayQueue {
 public:
  struct Place {
    Step step{};
    ListPosition position{};
  };

  int size() const { return static_cast<int>(playable_list_.size()); }
  const std::deque<OVKPlayable>& playables() const { return playable_list_; }
  // Null outside the queue; valid until the queue changes.
  OVKPlayable* At(ListPosition position);
  OVKPlayable* At(Step step);
  std::optional<ListPosition> PositionAt(Step step) const { return order_.At(step); }

  // `position` is at most size(). `reshuffle` draws a new order if the order is a shuffled one.
  void Insert(ListPosition position, const OVKPlayable& playable, bool reshuffle);
  // Removing the current playable leaves none current. If it has ended, the step is left naming the playable
  // that followed it, and the queue goes on with that one.
  void Remove(ListPosition position, bool current_has_ended = false);
  void Clear();

  Step step() const { return playable_list_index_; }
  void SetStep(Step step);
  // The step after the playable that was last current, whether or not it is still in the queue.
  Step NextStep() const;

  const std::optional<Place>& current() const { return current_; }
  // The step must lie inside the queue.
  void MakeStepCurrent();
  void ResetCurrent();

  OVKAutoNext autonext() const { return autonext_; }
  // Rebuilds the order. The step keeps its number, whichever playable that then names.
  void SetAutoNext(OVKAutoNext autonext);
  OVKRepeatMode repeat_mode() const { return repeat_mode_; }
  void SetRepeatMode(OVKRepeatMode mode) { repeat_mode_ = mode; }
  void SetRepeatOverrideMode(OVKRepeatOverrideMode mode) { repeat_override_mode_ = mode; }

  // The step to go on with when a playable has ended. It is size() at the end of the queue.
  Step AutonextStep() const;

 private:
  OVKRepeatMode EffectiveRepeatMode() const;
  void UpdateOrderIndices();

  std::deque<OVKPlayable> playable_list_;
  PlayOrder order_;
  Step playable_list_index_{};
  std::optional<Place> current_;
  // The current playable ended and was removed while it was still heard: the step names its successor
  // already, and an insertion there comes before that one. A stop leaves it so, for Next.
  bool step_names_successor_ = false;

  OVKAutoNext autonext_ = OVKAutoNext::Off;
  OVKRepeatMode repeat_mode_ = OVKRepeatMode::Off;
  OVKRepeatOverrideMode repeat_override_mode_ = OVKRepeatOverrideMode::Disabled;
};

// The step after `step` in a queue of `size` playables. Without a repeat it runs off the end.
Step StepAfter(Step step, int size, OVKRepeatMode repeat_mode);

}  // namespace orvik

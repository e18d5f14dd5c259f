#include "player/core/play_queue.h"

#include "utility/expect.h"

namespace orvik {
namespace {

template <typename Index>
void Move(Index& index, int distance) {
  index = Index{ToInt(index) + distance};
}

}  // namespace

Step StepAfter(Step step, int size, OVKRepeatMode repeat_mode) {
  if (repeat_mode != OVKRepeatMode::Off && repeat_mode != OVKRepeatMode::Queue) return step;
  if (ToInt(step) < size - 1) return Step{ToInt(step) + 1};
  return Step{repeat_mode == OVKRepeatMode::Queue ? 0 : size};
}

OVKPlayable* PlayQueue::At(ListPosition position) {
  return ToInt(position) >= 0 && ToInt(position) < size() ? &playable_list_[ToInt(position)] : nullptr;
}

OVKPlayable* PlayQueue::At(Step step) {
  OVK_ASSERT_AS(order_.size() == size(), "order_indices_.size() == playable_list_.size()");
  const auto position = order_.At(step);
  return position ? At(*position) : nullptr;
}

void PlayQueue::Insert(ListPosition position, const OVKPlayable& playable, bool reshuffle) {
  const Step step{ToInt(position)};
  if (current_) {
    // A step at the end of the queue names no playable that it could follow.
    if (playable_list_index_ >= step && playable_list_index_ < Step{size()}) Move(playable_list_index_, 1);
    if (current_->step >= step) Move(current_->step, 1);
    if (current_->position >= position) Move(current_->position, 1);
  } else if (step_names_successor_ && playable_list_index_ > step) {
    // What is put where the ended playable was comes right after it.
    Move(playable_list_index_, 1);
  }
  order_.Insert(position);
  playable_list_.insert(playable_list_.begin() + ToInt(position), playable);
  if (reshuffle && autonext_ == OVKAutoNext::Shuffle) UpdateOrderIndices();
}

void PlayQueue::Remove(ListPosition position, bool current_has_ended) {
  const Step step = order_.Remove(position);
  playable_list_.erase(playable_list_.begin() + ToInt(position));
  if (playable_list_index_ > step) Move(playable_list_index_, -1);
  if (current_ && current_->position == position) {
    current_.reset();
    step_names_successor_ = current_has_ended;
  }
  if (current_ && current_->step > step) Move(current_->step, -1);
  if (current_ && current_->position > position) Move(current_->position, -1);
}

void PlayQueue::Clear() {
  playable_list_.clear();
  SetStep(Step{0});
  ResetCurrent();
  UpdateOrderIndices();
}

void PlayQueue::SetStep(Step step) {
  playable_list_index_ = step;
  step_names_successor_ = false;
}

Step PlayQueue::NextStep() const {
  return step_names_successor_ ? playable_list_index_ : Step{ToInt(playable_list_index_) + 1};
}

void PlayQueue::MakeStepCurrent() {
  current_ = Place{playable_list_index_, order_.At(playable_list_index_).value()};
  step_names_successor_ = false;
}

void PlayQueue::ResetCurrent() { current_.reset(); }

void PlayQueue::SetAutoNext(OVKAutoNext autonext) {
  autonext_ = autonext;
  UpdateOrderIndices();
}

Step PlayQueue::AutonextStep() const {
  if (autonext_ == OVKAutoNext::Off) return playable_list_index_;
  if (!step_names_successor_) return StepAfter(playable_list_index_, size(), EffectiveRepeatMode());
  if (playable_list_index_ < Step{size()}) return playable_list_index_;
  return Step{EffectiveRepeatMode() == OVKRepeatMode::Queue ? 0 : size()};
}

OVKRepeatMode PlayQueue::EffectiveRepeatMode() const {
  switch (repeat_override_mode_) {
    case OVKRepeatOverrideMode::Disabled:
      return repeat_mode_;
    case OVKRepeatOverrideMode::Off:
      return OVKRepeatMode::Off;
    case OVKRepeatOverrideMode::Queue:
      return OVKRepeatMode::Queue;
    default:
      return OVKRepeatMode::Track;
  }
}

void PlayQueue::UpdateOrderIndices() {
  if (autonext_ == OVKAutoNext::Shuffle) {
    order_.MakeShuffled(size());
  } else {
    order_.MakeLinear(size());
  }
}

}  // namespace orvik

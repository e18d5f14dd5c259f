#include "player/core/play_order.h"

#include <algorithm>
#include <numeric>
#include <random>

#include "utility/expect.h"

namespace orvik {

std::optional<ListPosition> PlayOrder::At(Step step) const {
  if (ToInt(step) < 0 || ToInt(step) >= size()) return std::nullopt;
  return ListPosition{order_indices_[ToInt(step)]};
}

void PlayOrder::MakeLinear(int size) {
  order_indices_.resize(size);
  std::iota(order_indices_.begin(), order_indices_.end(), 0);
}

void PlayOrder::MakeShuffled(int size) {
  MakeLinear(size);
  std::shuffle(order_indices_.begin(), order_indices_.end(), std::random_device());
}

void PlayOrder::Insert(ListPosition position) {
  const int inserted = ToInt(position);
  OVK_ASSERT_AS(inserted <= size(), "position <= num_order_indices");
  for (int& entry : order_indices_) entry += entry >= inserted;
  order_indices_.insert(order_indices_.begin() + inserted, inserted);
}

Step PlayOrder::Remove(ListPosition position) {
  const int removed = ToInt(position);
  const auto it = std::ranges::find(order_indices_, removed);
  OVK_ASSERT(it != order_indices_.end());
  const Step step{static_cast<int>(it - order_indices_.begin())};
  order_indices_.erase(it);
  for (int& entry : order_indices_) entry -= entry > removed;
  return step;
}

}  // namespace orvik

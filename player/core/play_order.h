#pragma once

#include <optional>
#include <vector>

namespace orvik {

// Counts playables in the order of queueing.
enum class ListPosition : int {};
// Counts playables in the order of play.
enum class Step : int {};

constexpr int ToInt(ListPosition position) { return static_cast<int>(position); }
constexpr int ToInt(Step step) { return static_cast<int>(step); }

// The list position that is played at each step: always a permutation of 0 to size - 1.
class PlayOrder {
 public:
  int size() const { return static_cast<int>(order_indices_.size()); }
  std::optional<ListPosition> At(Step step) const;

  void MakeLinear(int size);
  // Draws from the operating system's random source.
  void MakeShuffled(int size);

  // For a playable put into the list. It plays at the step of the same number, so a linear order stays
  // linear.
  void Insert(ListPosition position);
  // For a playable taken from the list. Returns the step that it had.
  Step Remove(ListPosition position);

 private:
  std::vector<int> order_indices_;
};

}  // namespace orvik

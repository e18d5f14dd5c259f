#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>

namespace orvik::spotify {

// A list of at most `Capacity` elements, held in place.
template <typename T, size_t Capacity>
class FixedVector {
 public:
  using value_type = T;
  static constexpr size_t kCapacity = Capacity;

  // Appends a default element and returns it; null when full.
  T* append() {
    if (full()) return nullptr;
    items_[size_] = T{};
    return &items_[size_++];
  }
  // These two return false, and change nothing, when there is no room.
  bool push_back(const T& item) {
    if (full()) return false;
    items_[size_++] = item;
    return true;
  }
  bool assign(std::span<const T> items) {
    if (items.size() > Capacity) return false;
    std::copy(items.begin(), items.end(), items_.begin());
    size_ = items.size();
    return true;
  }
  void clear() { size_ = 0; }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  bool full() const { return size_ == Capacity; }

  T* data() { return items_.data(); }
  const T* data() const { return items_.data(); }
  T& operator[](size_t index) { return items_[index]; }
  const T& operator[](size_t index) const { return items_[index]; }
  T* begin() { return data(); }
  T* end() { return data() + size_; }
  const T* begin() const { return data(); }
  const T* end() const { return data() + size_; }

 private:
  std::array<T, Capacity> items_{};
  size_t size_ = 0;
};

}  // namespace orvik::spotify

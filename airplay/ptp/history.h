#pragma once

#include <algorithm>
#include <array>
#include <cstddef>

namespace airplay::ptp {

// The latest values, in fixed storage: adding to a full history drops the oldest.
template <typename T, size_t Capacity>
class History {
 public:
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // Index 0 is the oldest.
  const T& operator[](size_t index) const { return values_[(first_ + index) % Capacity]; }
  const T& oldest() const { return (*this)[0]; }
  const T& newest() const { return (*this)[size_ - 1]; }

  void Add(const T& value) {
    if (size_ == Capacity) DropOldest();
    values_[(first_ + size_++) % Capacity] = value;
  }

  void DropOldest() {
    first_ = (first_ + 1) % Capacity;
    --size_;
  }

  void Clear() { size_ = 0; }

  // The oldest value that `matches` accepts, or null.
  const T* Find(auto matches) const {
    for (size_t i = 0; i < size_; ++i) {
      if (matches((*this)[i])) return &(*this)[i];
    }
    return nullptr;
  }

 private:
  std::array<T, Capacity> values_{};
  size_t first_ = 0;
  size_t size_ = 0;
};

}  // namespace airplay::ptp

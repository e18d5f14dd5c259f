#pragma once

#include <cstring>
#include <memory>

#include "airplay/support/base/bytes.h"

namespace airplay {

// Key material of fixed size that wipes itself.
template <size_t Size>
struct Secret : std::array<uint8_t, Size> {
  Secret() : std::array<uint8_t, Size>{} {}
  Secret(const Secret&) = default;
  Secret& operator=(const Secret&) = default;
  ~Secret() { Wipe(); }

  void Wipe() { explicit_bzero(this->data(), Size); }
};

// Wipes every block that it gives back.
template <typename T>
struct WipingAllocator {
  using value_type = T;

  WipingAllocator() = default;
  template <typename Other>
  WipingAllocator(const WipingAllocator<Other>&) {}

  T* allocate(size_t count) { return std::allocator<T>().allocate(count); }
  void deallocate(T* block, size_t count) {
    explicit_bzero(block, count * sizeof(T));
    std::allocator<T>().deallocate(block, count);
  }
  bool operator==(const WipingAllocator&) const = default;
};

// Key material of any size. clear() keeps the block; assign an empty SecretBytes() to wipe it early.
using SecretBytes = std::vector<uint8_t, WipingAllocator<uint8_t>>;

using SecretKey = Secret<32>;

}  // namespace airplay

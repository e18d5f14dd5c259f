#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "utility/bytes.h"

namespace orvik::roon {

// Where the large blocks come from: the log's ring and the streams' audio. Small records and containers use
// the standard library's heap.
struct RC__Allocator {
  void* (*alloc)(size_t size) = std::malloc;
  void (*free)(void* memory) = std::free;
};

inline constexpr RC__Allocator RC__malloc_allocator;

// Memory that goes back to its allocator. It is false when empty, which is how a failure shows.
class RC__Block {
 public:
  RC__Block() = default;
  RC__Block(const RC__Allocator& allocator, size_t size)
      : memory_(size > 0 ? static_cast<uint8_t*>(allocator.alloc(size)) : nullptr, allocator.free),
        size_(size) {}

  explicit operator bool() const { return memory_ != nullptr; }
  MutableByteView bytes() const { return {memory_.get(), memory_ ? size_ : 0}; }

 private:
  std::unique_ptr<uint8_t, void (*)(void*)> memory_{nullptr, std::free};
  size_t size_ = 0;
};

RC__Block RC__allocator_alloc(const RC__Allocator& allocator, size_t size);
RC__Block RC__allocator_alloc0(const RC__Allocator& allocator, size_t size);

// A new block that starts with the old one's bytes; the "0" form zeroes the rest.
RC__Block RC__allocator_resize(const RC__Allocator& allocator, RC__Block old, size_t size);
RC__Block RC__allocator_resize0(const RC__Allocator& allocator, RC__Block old, size_t size);

RC__Block RC__allocator_memdup(const RC__Allocator& allocator, ByteView bytes);

// These blocks include the terminator. Null gives an empty block.
RC__Block RC__allocator_strdup(const RC__Allocator& allocator, const char* text);
RC__Block RC__allocator_sprintf(const RC__Allocator& allocator, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

}  // namespace orvik::roon

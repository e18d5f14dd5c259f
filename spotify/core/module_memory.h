#pragma once

// The memory that the modules live in. It is lent out once and goes with the context.

#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <utility>

namespace orvik::spotify {

inline constexpr size_t kCoreAlignment = 8;

// Lends `size` bytes. Returns 0, kErrFailed for no context or size 0, or kErrNoMemory.
int core_alloc(size_t size, std::span<uint8_t>* out);
size_t core_free_ram();
size_t core_used_ram();

namespace detail {

// The address of a type's destructor function also serves as the type's identity.
struct CoreObjectType {
  void (*destroy)(void* object);
};
template <typename T>
inline constexpr CoreObjectType kCoreObjectType{[](void* object) { static_cast<T*>(object)->~T(); }};

void* AllocateCoreObject(const CoreObjectType& type, size_t size);
void* FindCoreObject(const CoreObjectType& type);

}  // namespace detail

// Creates a T in the module memory; null when it does not fit. It is destroyed at shutdown, latest first,
// while timers and sockets can still be released.
template <typename T, typename... Args>
T* core_new(Args&&... args) {
  static_assert(alignof(T) <= kCoreAlignment);
  void* memory = detail::AllocateCoreObject(detail::kCoreObjectType<T>, sizeof(T));
  return memory ? new (memory) T(std::forward<Args>(args)...) : nullptr;
}

// The T that core_new created in this context, or null. This is how a module's free functions reach its
// record without a global of their own.
template <typename T>
T* core_find() {
  return static_cast<T*>(detail::FindCoreObject(detail::kCoreObjectType<T>));
}

}  // namespace orvik::spotify

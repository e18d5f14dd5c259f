#pragma once

#include <cstdint>
#include <cstring>

namespace airplay {

// The fewest of 1, 2, 4 or 8 bytes that hold the number.
constexpr size_t UnsignedWidth(uint64_t number) {
  return number <= UINT8_MAX ? 1 : number <= UINT16_MAX ? 2 : number <= UINT32_MAX ? 4 : 8;
}
constexpr size_t SignedWidth(int64_t number) {
  return UnsignedWidth(static_cast<uint64_t>(number < 0 ? ~number : number) << 1);
}

// Stores the low bits of `number` in an integer of 1, 2, 4 or 8 bytes, for the type-erased format arguments.
inline void StoreSizedInteger(void* address, size_t size, uint64_t number) {
  const auto store = [address](auto narrowed) { std::memcpy(address, &narrowed, sizeof narrowed); };
  switch (size) {
    case 1:
      return store(static_cast<uint8_t>(number));
    case 2:
      return store(static_cast<uint16_t>(number));
    case 4:
      return store(static_cast<uint32_t>(number));
    default:
      return store(number);
  }
}

}  // namespace airplay

#pragma once

// The scratch area: 8192 bytes, lent in stack order for no longer than one pump or event handler.

#include <cstddef>
#include <cstdint>
#include <span>

namespace orvik::spotify {

inline constexpr size_t kCoreTempRamSize = 8192;
inline constexpr int MAX_CORE_TEMP_RAM_ALLOCS = 8;

// Null, with a log line, when there is no room.
uint8_t* core_temp_ram_take(size_t size);
void core_temp_ram_return(uint8_t* memory, size_t size);

// One borrowing, given back at the end of the scope. False when it was refused.
class TempRam {
 public:
  explicit TempRam(size_t size) : memory_(core_temp_ram_take(size)), size_(memory_ ? size : 0) {}
  ~TempRam() {
    if (memory_) core_temp_ram_return(memory_, size_);
  }
  TempRam(const TempRam&) = delete;
  TempRam& operator=(const TempRam&) = delete;

  explicit operator bool() const { return memory_ != nullptr; }
  std::span<uint8_t> bytes() const { return {memory_, size_}; }
  std::span<char> chars() const { return {reinterpret_cast<char*>(memory_), size_}; }

 private:
  uint8_t* memory_;
  size_t size_;
};

}  // namespace orvik::spotify

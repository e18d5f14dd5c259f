#pragma once

#include <cstdint>

#include "roon/raat/script/lua_support.h"
#include "utility/bytes.h"

namespace orvik::roon {

// The payload of a script's `buffer`: bytes with a length and a position. Both are within the capacity, but
// writing strings or arrays leaves the length alone, so the position may be beyond it. Failures throw
// ScriptError and change nothing. The storage comes from the interpreter's allocator, zeroed.
class RAAT__ScriptBuffer {
 public:
  static constexpr char kType[] = "RAAT__ScriptBuffer";
  static constexpr uint32_t kSmallestGrowth = 64;

  static RAAT__ScriptBuffer& push_new(lua_State* L);
  static RAAT__ScriptBuffer& check(lua_State* L, int index);
  // Null for any other value.
  static RAAT__ScriptBuffer* test(lua_State* L, int index);

  uint32_t length() const { return length_; }
  uint32_t position() const { return position_; }
  uint32_t capacity() const { return capacity_; }
  MutableByteView contents() const { return {storage_, length_}; }

  // For a new buffer: exactly this capacity, and a length within it.
  void reset(lua_State* L, int64_t capacity, int64_t length);
  void set_position(lua_State* L, int64_t position);
  void set_length(lua_State* L, int64_t length);
  // Exactly; length and position are cut to it. A capacity of 0 frees the storage.
  void set_capacity(lua_State* L, int64_t capacity);

  // A part of the contents.
  MutableByteView range(int64_t offset, int64_t size) const {
    return checked_range(contents(), offset, size);
  }
  // These two move the position. Writing grows the storage, but not the length.
  ByteView read(int64_t size);
  MutableByteView reserve_for_write(lua_State* L, int64_t size);
  void extend_to_position() { length_ = std::max(length_, position_); }

  template <typename T>
  static std::span<T> checked_range(std::span<T> bytes, int64_t offset, int64_t size) {
    const auto available = static_cast<int64_t>(bytes.size());
    if (offset < 0 || size < 0 || offset > available || size > available - offset) {
      throw ScriptError{"buffer index out of bounds"};
    }
    return bytes.subspan(static_cast<size_t>(offset), static_cast<size_t>(size));
  }

 private:
  void grow_to(lua_State* L, int64_t needed);

  uint32_t length_ = 0;
  uint32_t position_ = 0;
  uint32_t capacity_ = 0;
  uint8_t* storage_ = nullptr;
};

// The contents of a buffer, or the bytes of a string.
ByteView check_data(lua_State* L, int index);

}  // namespace orvik::roon

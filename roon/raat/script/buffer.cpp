#include "roon/raat/script/buffer.h"

#include <algorithm>
#include <memory>

#include "roon/runtime/saturate.h"

namespace orvik::roon {
namespace {

// No object on a 32-bit host is larger.
constexpr int64_t kLargestCapacity = INT32_MAX;
constexpr ScriptError kAllocationFailure{"buffer allocation failure"};

}  // namespace

RAAT__ScriptBuffer& RAAT__ScriptBuffer::push_new(lua_State* L) {
  auto* buffer =
      std::construct_at(static_cast<RAAT__ScriptBuffer*>(lua_newuserdata(L, sizeof(RAAT__ScriptBuffer))));
  luaL_setmetatable(L, kType);
  return *buffer;
}

RAAT__ScriptBuffer& RAAT__ScriptBuffer::check(lua_State* L, int index) {
  return *static_cast<RAAT__ScriptBuffer*>(luaL_checkudata(L, index, kType));
}

RAAT__ScriptBuffer* RAAT__ScriptBuffer::test(lua_State* L, int index) {
  return static_cast<RAAT__ScriptBuffer*>(luaL_testudata(L, index, kType));
}

void RAAT__ScriptBuffer::reset(lua_State* L, int64_t capacity, int64_t length) {
  if (capacity < 0) throw kAllocationFailure;
  set_capacity(L, capacity);
  length_ = static_cast<uint32_t>(length);
}

void RAAT__ScriptBuffer::set_position(lua_State*, int64_t position) {
  if (position < 0 || position > length_) throw ScriptError{"position out of bounds"};
  position_ = static_cast<uint32_t>(position);
}

void RAAT__ScriptBuffer::set_length(lua_State* L, int64_t length) {
  if (length < 0) throw ScriptError{"length must be non-negative"};
  if (length >= length_) grow_to(L, length);
  length_ = static_cast<uint32_t>(length);
}

void RAAT__ScriptBuffer::set_capacity(lua_State* L, int64_t capacity) {
  if (capacity < 0) throw ScriptError{"capacity must be non-negative"};
  if (capacity > kLargestCapacity) throw kAllocationFailure;
  const auto size = static_cast<uint32_t>(capacity);
  if (size == capacity_) return;
  auto* resized = static_cast<uint8_t*>(lua_alloc(L, storage_, capacity_, size));
  if (!resized && size > 0) throw kAllocationFailure;
  if (size > capacity_) std::fill(resized + capacity_, resized + size, uint8_t{0});
  storage_ = resized;
  capacity_ = size;
  length_ = std::min(length_, size);
  position_ = std::min(position_, size);
}

ByteView RAAT__ScriptBuffer::read(int64_t size) {
  const ByteView bytes = range(position_, size);
  position_ += bytes.size();
  return bytes;
}

MutableByteView RAAT__ScriptBuffer::reserve_for_write(lua_State* L, int64_t size) {
  grow_to(L, saturating_add(position_, size));
  const MutableByteView bytes = checked_range(MutableByteView(storage_, capacity_), position_, size);
  position_ += bytes.size();
  return bytes;
}

void RAAT__ScriptBuffer::grow_to(lua_State* L, int64_t needed) {
  if (needed > kLargestCapacity) throw kAllocationFailure;
  int64_t capacity = std::max(capacity_, kSmallestGrowth);
  while (capacity < needed) capacity *= 2;
  set_capacity(L, capacity);
}

ByteView check_data(lua_State* L, int index) {
  const RAAT__ScriptBuffer* buffer = RAAT__ScriptBuffer::test(L, index);
  return buffer ? ByteView(buffer->contents()) : AsBytes(check_text(L, index));
}

}  // namespace orvik::roon

#include <array>
#include <cstring>

#include "roon/raat/script/bindings.h"
#include "roon/raat/script/buffer.h"
#include "roon/raat/script/buffer_accessors.h"
#include "roon/raat/script/uv_receive.h"
#include "roon/runtime/saturate.h"

namespace orvik::roon {
namespace {

using Buffer = RAAT__ScriptBuffer;

constexpr int64_t kLargestStride = 4096;
constexpr int kScriptPointerSize = 4;

void push_buffer(lua_State* L, int64_t capacity, int64_t length, ByteView contents = {}) {
  Buffer& buffer = Buffer::push_new(L);
  buffer.reset(L, capacity, length);
  std::ranges::copy(contents, buffer.contents().begin());
}

int buffer_new(lua_State* L) {
  require_argument_count(L, 0, 1);
  if (lua_gettop(L) == 0) {
    push_buffer(L, Buffer::kSmallestGrowth, 0);
  } else if (lua_isinteger(L, 1)) {
    push_buffer(L, lua_tointeger(L, 1), lua_tointeger(L, 1));
  } else if (lua_isstring(L, 1)) {
    const ByteView bytes = AsBytes(check_text(L, 1));
    push_buffer(L, bytes.size(), bytes.size(), bytes);
  } else if (const Buffer* source = Buffer::test(L, 1)) {
    push_buffer(L, source->capacity(), source->length(), source->contents());
  } else {
    throw ScriptError{"invalid argument to buffer.new"};
  }
  return 1;
}

// Gets without an argument, and sets with one.
template <auto Get, auto Set>
int property(lua_State* L) {
  require_argument_count(L, 1, 2);
  Buffer& buffer = Buffer::check(L, 1);
  if (lua_gettop(L) == 1) {
    lua_pushinteger(L, (buffer.*Get)());
    return 1;
  }
  (buffer.*Set)(L, luaL_checkinteger(L, 2));
  return 0;
}

// It shrinks as well, despite its name; scripts may rely on that.
int ensure_capacity(lua_State* L) {
  require_argument_count(L, 2);
  return property<&Buffer::capacity, &Buffer::set_capacity>(L);
}

int get_string(lua_State* L) {
  require_argument_count(L, 3);
  const Buffer& buffer = Buffer::check(L, 1);
  const int64_t offset = luaL_checkinteger(L, 2);
  push_text(L, AsText(buffer.range(offset, luaL_checkinteger(L, 3))));
  return 1;
}

int read_string(lua_State* L) {
  require_argument_count(L, 2);
  Buffer& buffer = Buffer::check(L, 1);
  push_text(L, AsText(buffer.read(luaL_checkinteger(L, 2))));
  return 1;
}

// The part of `source` that the arguments after `index` select: all, (n) or (offset, n).
ByteView select_part(lua_State* L, int index, ByteView source) {
  const int top = lua_gettop(L);
  if (top == index) return source;
  const int64_t offset = top == index + 2 ? luaL_checkinteger(L, index + 1) : 0;
  return Buffer::checked_range(source, offset, luaL_checkinteger(L, top));
}

int set_string(lua_State* L) {
  require_argument_count(L, 3, 5);
  const Buffer& buffer = Buffer::check(L, 1);
  const int64_t offset = luaL_checkinteger(L, 2);
  const bool from_pointer = lua_islightuserdata(L, 3) && lua_gettop(L) == 5;
  const ByteView part =
      select_part(L, 3, from_pointer ? received_bytes(L, lua_touserdata(L, 3)) : AsBytes(check_text(L, 3)));
  std::ranges::copy(part, buffer.range(offset, part.size()).begin());
  return 0;
}

int write_string(lua_State* L) {
  require_argument_count(L, 2, 4);
  Buffer& buffer = Buffer::check(L, 1);
  const ByteView part = select_part(L, 2, AsBytes(check_text(L, 2)));
  std::ranges::copy(part, buffer.reserve_for_write(L, part.size()).begin());
  return 0;
}

int to_string(lua_State* L) {
  push_text(L, AsText(Buffer::check(L, 1).contents()));
  return 1;
}

int copy(lua_State* L) {
  require_argument_count(L, 5);
  const int64_t size = luaL_checkinteger(L, 5);
  const ByteView from = Buffer::check(L, 1).range(luaL_checkinteger(L, 2), size);
  const MutableByteView to = Buffer::check(L, 3).range(luaL_checkinteger(L, 4), size);
  if (size > 0) std::memmove(to.data(), from.data(), from.size());
  return 0;
}

// For each byte of a destination row, its place in the source row, or kZeroFill.
using ByteMap = std::array<int16_t, kLargestStride>;
constexpr int16_t kZeroFill = -1;

void read_byte_map(lua_State* L, int table, int64_t src_stride, std::span<int16_t> map) {
  luaL_checktype(L, table, LUA_TTABLE);
  for (size_t key = 0; key < map.size(); ++key) {
    lua_geti(L, table, key);
    map[key] = kZeroFill;
    if (lua_isinteger(L, -1)) {
      const lua_Integer place = lua_tointeger(L, -1);
      if (place < 0 || place >= src_stride)
        throw ScriptError{"invalid mapping (src offset exceeds src stride)"};
      map[key] = static_cast<int16_t>(place);
    }
    lua_pop(L, 1);
  }
}

int transform_copy(lua_State* L) {
  require_argument_count(L, 8);
  const Buffer& source = Buffer::check(L, 1);
  const int64_t src_offset = luaL_checkinteger(L, 2);
  const int64_t src_stride = luaL_checkinteger(L, 3);
  const Buffer& destination = Buffer::check(L, 4);
  const int64_t dst_offset = luaL_checkinteger(L, 5);
  const int64_t dst_stride = luaL_checkinteger(L, 6);
  const int64_t rows = std::max<lua_Integer>(luaL_checkinteger(L, 7), 0);
  if (dst_stride < 0 || dst_stride > kLargestStride) throw ScriptError{"dst_stride must be >= 0, <= 4096"};
  if (src_stride < 0 || src_stride > kLargestStride) throw ScriptError{"src_stride must be >= 0, <= 4096"};
  ByteMap storage;
  const std::span<int16_t> map = std::span(storage).first(dst_stride);
  read_byte_map(L, 8, src_stride, map);

  ByteView from = source.range(src_offset, saturating_multiply(src_stride, rows));
  MutableByteView to = destination.range(dst_offset, saturating_multiply(dst_stride, rows));
  for (; !to.empty(); from = from.subspan(src_stride), to = to.subspan(dst_stride)) {
    for (size_t i = 0; i < map.size(); ++i) to[i] = map[i] == kZeroFill ? 0 : from[map[i]];
  }
  return 0;
}

int length_operator(lua_State* L) {
  lua_pushinteger(L, Buffer::check(L, 1).length());
  return 1;
}

// A script can call this too; it is left with an empty buffer.
int collect(lua_State* L) {
  Buffer::check(L, 1).set_capacity(L, 0);
  return 0;
}

constexpr luaL_Reg kFunctions[] = {
    {"new", guarded<buffer_new>},
    {"position", guarded<property<&Buffer::position, &Buffer::set_position>>},
    {"length", guarded<property<&Buffer::length, &Buffer::set_length>>},
    {"capacity", guarded<property<&Buffer::capacity, &Buffer::set_capacity>>},
    {"ensure_capacity", guarded<ensure_capacity>},
    {"get_string", guarded<get_string>},
    {"read_string", guarded<read_string>},
    {"set_string", guarded<set_string>},
    {"write_string", guarded<write_string>},
    {"to_string", to_string},
    {"copy", guarded<copy>},
    {"transform_copy", guarded<transform_copy>},
    {"__tostring", to_string},
    {"__len", length_operator},
    {"__gc", guarded<collect>},
    {},
};

}  // namespace

void RAAT__script_init_buffer(lua_State* L) {
  luaL_newlib(L, kFunctions);
  add_buffer_accessors(L);
  set_boolean(L, "is_little_endian", true);
  set_boolean(L, "is_big_endian", false);
  set_integer(L, "pointer_size", kScriptPointerSize);
  set_boolean(L, "has_working_copy_method", true);
  publish_userdata_module(L, "buffer", Buffer::kType);
}

}  // namespace orvik::roon

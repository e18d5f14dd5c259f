#include "roon/raat/script/buffer_accessors.h"

#include <bit>

#include "roon/raat/script/buffer.h"
#include "roon/runtime/saturate.h"

namespace orvik::roon {
namespace {

// How one element type lies in a buffer. Each accessor has its type's index in kElementTypes as an upvalue.
struct ElementType {
  const char* name;
  int64_t size;
  void (*push)(lua_State* L, const uint8_t* from);
  // A checked value must be of the right kind; an unchecked one counts as 0 if it is not.
  void (*store)(lua_State* L, int index, bool checked, uint8_t* to);
};

constexpr int64_t kLargestElement = 8;
constexpr std::endian kLittle = std::endian::little;
constexpr std::endian kBig = std::endian::big;

// The integer type that holds T's bits.
template <typename T>
using Bits =
    std::conditional_t<std::is_integral_v<T>, T, std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>;

template <typename T, std::endian kOrder>
void push_element(lua_State* L, const uint8_t* from) {
  const T value = std::bit_cast<T>(kOrder == kBig ? LoadBig<Bits<T>>(from) : LoadLittle<Bits<T>>(from));
  if constexpr (std::is_integral_v<T>) {
    lua_pushinteger(L, static_cast<lua_Integer>(value));
  } else {
    lua_pushnumber(L, value);
  }
}

template <typename T, std::endian kOrder>
void store_element(lua_State* L, int index, bool checked, uint8_t* to) {
  T value;
  if constexpr (std::is_integral_v<T>) {
    value = static_cast<T>(checked ? luaL_checkinteger(L, index) : lua_tointeger(L, index));
  } else {
    value = static_cast<T>(checked ? luaL_checknumber(L, index) : lua_tonumber(L, index));
  }
  (kOrder == kBig ? StoreBig<Bits<T>> : StoreLittle<Bits<T>>)(to, std::bit_cast<Bits<T>>(value));
}

template <typename T, std::endian kOrder>
constexpr ElementType element(const char* name) {
  return {name, sizeof(T), push_element<T, kOrder>, store_element<T, kOrder>};
}

// Scripts see a pointer size of 4 on every host.
constexpr ElementType kElementTypes[] = {
    element<int8_t, kLittle>("int8"),         element<uint8_t, kLittle>("uint8"),
    element<int16_t, kLittle>("int16_le"),    element<int16_t, kBig>("int16_be"),
    element<uint16_t, kLittle>("uint16_le"),  element<uint16_t, kBig>("uint16_be"),
    element<int32_t, kLittle>("int32_le"),    element<int32_t, kBig>("int32_be"),
    element<uint32_t, kLittle>("uint32_le"),  element<uint32_t, kBig>("uint32_be"),
    element<int32_t, kLittle>("intptr_le"),   element<int32_t, kBig>("intptr_be"),
    element<uint32_t, kLittle>("uintptr_le"), element<uint32_t, kBig>("uintptr_be"),
    element<int64_t, kLittle>("int64_le"),    element<int64_t, kBig>("int64_be"),
    element<uint64_t, kLittle>("uint64_le"),  element<uint64_t, kBig>("uint64_be"),
    element<float, kLittle>("float32_le"),    element<float, kBig>("float32_be"),
    element<double, kLittle>("float64_le"),   element<double, kBig>("float64_be"),
};

void push_array(lua_State* L, const ElementType& type, ByteView bytes) {
  const auto count = static_cast<int>(bytes.size() / type.size);
  lua_createtable(L, count, 0);
  for (int i = 0; i < count; ++i) {
    type.push(L, &bytes[i * type.size]);
    lua_rawseti(L, -2, i + 1);
  }
}

int64_t check_table_size(lua_State* L, const ElementType& type, int table) {
  luaL_checktype(L, table, LUA_TTABLE);
  return saturating_multiply(std::max<lua_Integer>(luaL_len(L, table), 0), type.size);
}

// Controllers' scripts key these tables from 0. The table's metamethods may raise or even resize the target,
// so the values are first gathered in a buffer of their own, which stays on the stack.
ByteView gather(lua_State* L, const ElementType& type, int table, int64_t size) {
  const MutableByteView gathered = RAAT__ScriptBuffer::push_new(L).reserve_for_write(L, size);
  for (int64_t key = 0; key < size / type.size; ++key) {
    lua_geti(L, table, key);
    type.store(L, -1, false, &gathered[key * type.size]);
    lua_pop(L, 1);
  }
  return gathered;
}

int get(lua_State* L, const ElementType& type, RAAT__ScriptBuffer& buffer) {
  type.push(L, buffer.range(luaL_checkinteger(L, 2), type.size).data());
  return 1;
}

int set(lua_State* L, const ElementType& type, RAAT__ScriptBuffer& buffer) {
  type.store(L, 3, true, buffer.range(luaL_checkinteger(L, 2), type.size).data());
  return 0;
}

int read(lua_State* L, const ElementType& type, RAAT__ScriptBuffer& buffer) {
  type.push(L, buffer.read(type.size).data());
  return 1;
}

int write(lua_State* L, const ElementType& type, RAAT__ScriptBuffer& buffer) {
  uint8_t value[kLargestElement];
  type.store(L, 2, true, value);
  std::copy_n(value, type.size, buffer.reserve_for_write(L, type.size).begin());
  buffer.extend_to_position();
  return 0;
}

int get_array(lua_State* L, const ElementType& type, RAAT__ScriptBuffer& buffer) {
  const int64_t offset = luaL_checkinteger(L, 2);
  const int64_t count = std::max<lua_Integer>(luaL_checkinteger(L, 3), 0);
  push_array(L, type, buffer.range(offset, saturating_multiply(count, type.size)));
  return 1;
}

int set_array(lua_State* L, const ElementType& type, RAAT__ScriptBuffer& buffer) {
  const int64_t offset = luaL_checkinteger(L, 2);
  const int64_t size = buffer.range(offset, check_table_size(L, type, 3)).size();
  const ByteView values = gather(L, type, 3, size);
  std::ranges::copy(values, buffer.range(offset, size).begin());
  return 0;
}

int read_array(lua_State* L, const ElementType& type, RAAT__ScriptBuffer& buffer) {
  push_array(L, type, buffer.read(saturating_multiply(luaL_checkinteger(L, 2), type.size)));
  return 1;
}

int write_array(lua_State* L, const ElementType& type, RAAT__ScriptBuffer& buffer) {
  const ByteView values = gather(L, type, 2, check_table_size(L, type, 2));
  std::ranges::copy(values, buffer.reserve_for_write(L, values.size()).begin());
  return 0;
}

template <auto Operation, int kArgumentCount>
int accessor(lua_State* L) {
  require_argument_count(L, kArgumentCount);
  return Operation(L, kElementTypes[lua_tointeger(L, lua_upvalueindex(1))], RAAT__ScriptBuffer::check(L, 1));
}

// The name is a pattern for the element type's. Scripts pass get_T_array a fourth argument that has no use.
constexpr luaL_Reg kOperations[] = {
    {"get_%s", guarded<accessor<get, 2>>},     {"get_%s_array", guarded<accessor<get_array, 4>>},
    {"set_%s", guarded<accessor<set, 3>>},     {"set_%s_array", guarded<accessor<set_array, 3>>},
    {"read_%s", guarded<accessor<read, 1>>},   {"read_%s_array", guarded<accessor<read_array, 2>>},
    {"write_%s", guarded<accessor<write, 2>>}, {"write_%s_array", guarded<accessor<write_array, 2>>},
};

}  // namespace

void add_buffer_accessors(lua_State* L) {
  for (size_t type = 0; type < std::size(kElementTypes); ++type) {
    for (const luaL_Reg& operation : kOperations) {
      lua_pushfstring(L, operation.name, kElementTypes[type].name);
      lua_pushinteger(L, type);
      lua_pushcclosure(L, operation.func, 1);
      lua_rawset(L, -3);
    }
  }
}

}  // namespace orvik::roon

// Any of the buffer's methods with any arguments, on a few buffers whose limits must hold throughout.

#include <algorithm>
#include <string>
#include <vector>

#include "roon/raat/script/bindings.h"
#include "roon/raat/script/buffer.h"
#include "utility/c_ptr.h"
#include "utility/expect.h"

using namespace orvik;
using namespace orvik::roon;

namespace {

constexpr int kBuffers = 2;  // at the bottom of the stack
// Low enough that a method asking for a large block meets a failed allocation.
constexpr size_t kLargestBlock = 1 << 16;
constexpr lua_Integer kExtremes[] = {INT64_MIN,  INT64_MAX, INT32_MAX, INT32_MIN,
                                     UINT32_MAX, 1LL << 32, 1LL << 61, 4096};

// Follows Lua's allocator contract: a size of zero frees the block and returns null, and null for
// any other size makes Lua raise a memory error.
void* allocate_little(void*, void* block, size_t, size_t size) {
  if (size > 0) return size <= kLargestBlock ? std::realloc(block, size) : nullptr;
  std::free(block);
  return nullptr;
}

std::vector<std::string> list_methods(lua_State* L) {
  std::vector<std::string> names;
  lua_getglobal(L, "buffer");
  for (lua_pushnil(L); lua_next(L, -2); lua_pop(L, 1)) {
    if (lua_isfunction(L, -1)) names.emplace_back(lua_tostring(L, -2));
  }
  lua_pop(L, 1);
  // The order in which lua_next walks a table is not fixed; sorting lets the same input pick the
  // same methods in every run.
  std::ranges::sort(names);
  return names;
}

void push_argument(lua_State* L, ByteReader& input) {
  const uint8_t kind = input.U8();
  const uint8_t value = input.U8();
  switch (kind % 6) {
    case 0:
      return lua_pushinteger(L, static_cast<int8_t>(value));
    case 1:
      return lua_pushinteger(L, kExtremes[value % std::size(kExtremes)]);
    case 2:
      // May push the very buffer that the method is called on, so that source and target overlap.
      return lua_pushvalue(L, 1 + value % kBuffers);
    case 3:
      return push_text(L, std::string(value, 's'));
    case 4:
      return lua_pushlightuserdata(L, L);
    default:
      lua_newtable(L);
      for (int key = 0; key < value % 8; ++key) {
        lua_pushinteger(L, static_cast<int8_t>(input.U8()));
        lua_rawseti(L, -2, key);
      }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const CPtr<lua_State, lua_close> state(lua_newstate(allocate_little, nullptr));
  lua_State* L = state.get();
  RAAT__script_init_buffer(L);
  // Listed once and kept as plain strings, since each input gets a Lua state of its own.
  static const std::vector<std::string> methods = list_methods(L);
  for (int i = 0; i < kBuffers; ++i) RAAT__ScriptBuffer::push_new(L).reset(L, 16, 16);

  for (ByteReader input({data, size}); !input.empty(); lua_settop(L, kBuffers)) {
    lua_getfield(L, 1, methods[input.U8() % methods.size()].c_str());
    // The low three bits give the number of arguments and the rest picks the buffer: 11 means
    // three arguments on the second buffer.
    const uint8_t shape = input.U8();
    lua_pushvalue(L, 1 + shape / 8 % kBuffers);
    for (int i = 0; i < shape % 8; ++i) push_argument(L, input);
    // Errors are expected and ignored; what counts is the state they leave behind. The lua_settop
    // of the loop drops their messages.
    lua_pcall(L, 1 + shape % 8, 0, 0);
    for (int i = 1; i <= kBuffers; ++i) {
      const RAAT__ScriptBuffer& buffer = RAAT__ScriptBuffer::check(L, i);
      OVK_ASSERT(buffer.length() <= buffer.capacity() && buffer.position() <= buffer.capacity());
    }
  }
  return 0;
}

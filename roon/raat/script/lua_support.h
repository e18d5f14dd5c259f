#pragma once

// What all bindings share.
//
// A Lua error jumps over C++ frames without running their destructors. So a binding checks its arguments
// first, holds no lock and no owner across a call that can run script code, and reports its own failures by
// throwing ScriptError, which `guarded` raises once the stack has been unwound.

#include <lua.hpp>
#include <new>
#include <string_view>

#include "roon/runtime/status.h"

namespace orvik::roon {

struct ScriptError {
  const char* message;  // static text, raised without a position
};

template <lua_CFunction Body>
int guarded(lua_State* L) {
  const char* message = nullptr;
  try {
    return Body(L);
  } catch (const ScriptError& error) {
    message = error.message;
  } catch (const std::bad_alloc&) {
    message = RC__status_to_string(RC__STATUS_OUT_OF_MEMORY);
  }
  lua_pushstring(L, message);
  return lua_error(L);
}

inline void require_success(RC__Status status) {
  if (status != RC__STATUS_SUCCESS) throw ScriptError{RC__status_to_string(status)};
}

inline void require_argument_count(lua_State* L, int fewest, int most) {
  if (lua_gettop(L) < fewest || lua_gettop(L) > most) throw ScriptError{"invalid argument count"};
}

inline void require_argument_count(lua_State* L, int count) { require_argument_count(L, count, count); }

// Valid while the value is on the stack.
inline std::string_view check_text(lua_State* L, int index) {
  size_t size = 0;
  const char* text = luaL_checklstring(L, index, &size);
  return {text, size};
}

// Empty for a value that is neither a string nor a number.
inline std::string_view to_text(lua_State* L, int index) {
  return lua_isstring(L, index) ? check_text(L, index) : "";
}

inline void push_text(lua_State* L, std::string_view text) { lua_pushlstring(L, text.data(), text.size()); }

// These set a field of the table on top of the stack.
inline void set_text(lua_State* L, const char* key, std::string_view text) {
  push_text(L, text);
  lua_setfield(L, -2, key);
}

inline void set_integer(lua_State* L, const char* key, lua_Integer value) {
  lua_pushinteger(L, value);
  lua_setfield(L, -2, key);
}

inline void set_number(lua_State* L, const char* key, lua_Number value) {
  lua_pushnumber(L, value);
  lua_setfield(L, -2, key);
}

inline void set_boolean(lua_State* L, const char* key, bool value) {
  lua_pushboolean(L, value);
  lua_setfield(L, -2, key);
}

inline void set_empty_table(lua_State* L, const char* key) {
  lua_newtable(L);
  lua_setfield(L, -2, key);
}

// Pushes raat[member], or pops a value into it.
void push_raat_member(lua_State* L, const char* member);
void set_raat_member(lua_State* L, const char* member);

// Registry slots, through which a binding finds its native objects. An empty slot is null.
void RAAT__script_set_registry(lua_State* L, const char* key, void* pointer);

template <typename T>
T* RAAT__script_get_registry(lua_State* L, const char* key) {
  lua_getfield(L, LUA_REGISTRYINDEX, key);
  T* pointer = static_cast<T*>(lua_touserdata(L, -1));
  lua_pop(L, 1);
  return pointer;
}

// Allocates, resizes or, with a new size of 0, frees through the interpreter's own allocator.
void* lua_alloc(lua_State* L, void* block, size_t old_size, size_t new_size);

// Pops a module table and makes it a global, a loaded module, and the methods of the userdata type. To
// scripts it also passes for the type's metatable; the real one is out of their reach, so they cannot replace
// __gc.
void publish_userdata_module(lua_State* L, const char* module, const char* type);

}  // namespace orvik::roon

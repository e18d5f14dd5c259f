#include "roon/raat/script/lua_support.h"

#include <initializer_list>

namespace orvik::roon {

void push_raat_member(lua_State* L, const char* member) {
  lua_getglobal(L, "raat");
  lua_getfield(L, -1, member);
  lua_remove(L, -2);
}

void set_raat_member(lua_State* L, const char* member) {
  lua_getglobal(L, "raat");
  lua_insert(L, -2);
  lua_setfield(L, -2, member);
  lua_pop(L, 1);
}

void RAAT__script_set_registry(lua_State* L, const char* key, void* pointer) {
  if (pointer) {
    lua_pushlightuserdata(L, pointer);
  } else {
    lua_pushnil(L);
  }
  lua_setfield(L, LUA_REGISTRYINDEX, key);
}

void* lua_alloc(lua_State* L, void* block, size_t old_size, size_t new_size) {
  void* context = nullptr;
  const lua_Alloc allocate = lua_getallocf(L, &context);
  return allocate(context, block, old_size, new_size);
}

void publish_userdata_module(lua_State* L, const char* module, const char* type) {
  const int table = lua_gettop(L);
  lua_pushvalue(L, table);
  lua_setfield(L, table, "__index");

  luaL_newmetatable(L, type);
  for (const char* event : {"__index", "__gc", "__len", "__tostring"}) {
    lua_getfield(L, table, event);
    lua_setfield(L, -2, event);
  }
  lua_pushvalue(L, table);
  lua_setfield(L, -2, "__metatable");

  luaL_getsubtable(L, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);
  lua_pushvalue(L, table);
  lua_setfield(L, -2, module);
  lua_settop(L, table);
  lua_setglobal(L, module);
}

}  // namespace orvik::roon

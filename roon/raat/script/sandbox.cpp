#include "roon/raat/script/sandbox.h"

#include <algorithm>
#include <initializer_list>

#include "roon/raat/script/host.h"

namespace orvik::roon {
namespace {

constexpr luaL_Reg kLibraries[] = {
    {"_G", luaopen_base},     {"package", luaopen_package}, {"coroutine", luaopen_coroutine},
    {"table", luaopen_table}, {"os", luaopen_os},           {"string", luaopen_string},
    {"math", luaopen_math},   {"utf8", luaopen_utf8},       {"debug", luaopen_debug},
};

constexpr char kFinalizerType[] = "raat_finalizer";
constexpr char kFinalizersKey[] = "raat_finalizers";

void keep_only(lua_State* L, const char* library, std::initializer_list<std::string_view> names) {
  lua_getglobal(L, library);
  for (lua_pushnil(L); lua_next(L, -2);) {
    lua_pop(L, 1);
    if (std::ranges::find(names, check_text(L, -1)) != names.end()) continue;
    lua_pushvalue(L, -1);
    lua_pushnil(L);
    lua_rawset(L, -4);
  }
  lua_pop(L, 1);
}

void keep_only_the_preload_searcher(lua_State* L) {
  lua_getglobal(L, "package");
  lua_newtable(L);
  lua_getfield(L, -2, "searchers");
  lua_rawgeti(L, -1, 1);
  lua_rawseti(L, -3, 1);
  lua_pop(L, 1);
  lua_setfield(L, -2, "searchers");
  set_text(L, "path", "");
  set_text(L, "cpath", "");
  lua_pop(L, 1);
}

int load_text_only(lua_State* L) {
  constexpr int kMode = 3;
  // A fourth argument, even nil, is the environment, so none may be added.
  lua_settop(L, std::max(lua_gettop(L), kMode));
  lua_pushliteral(L, "t");
  lua_replace(L, kMode);
  return call_replaced(L);
}

// A handler for the abort would run inside the hook that raised it, where nothing could abort it in turn.
int handle_unless_overdue(lua_State* L) {
  lua_settop(L, 1);
  if (ScriptHost::of(L).is_overdue()) return 1;
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, 1, 1);
  return 1;
}

int abortable_xpcall(lua_State* L) {
  luaL_checktype(L, 2, LUA_TFUNCTION);
  lua_pushvalue(L, 2);
  lua_pushcclosure(L, handle_unless_overdue, 1);
  lua_replace(L, 2);
  return call_replaced(L);
}

// Lua would run a script's __gc with hooks off, and in the middle of whichever binding happened to allocate.
// So the table itself is never marked for finalisation. A native companion is collected with it, and has the
// script's __gc called from the event loop.
int post_finalizer(lua_State* companion_state) {
  luaL_checkudata(companion_state, 1, kFinalizerType);
  lua_getuservalue(companion_state, 1);
  const int object = luaL_ref(companion_state, LUA_REGISTRYINDEX);
  ScriptHost& host = ScriptHost::of(companion_state);
  host.events()->post([&host, object] {
    host.protect([object](lua_State* L) {
      lua_rawgeti(L, LUA_REGISTRYINDEX, object);
      luaL_unref(L, LUA_REGISTRYINDEX, object);
      luaL_callmeta(L, -1, "__gc");
    });
  });
  return 0;
}

void attach_companion(lua_State* L, int table) {
  lua_getfield(L, LUA_REGISTRYINDEX, kFinalizersKey);
  lua_pushvalue(L, table);
  if (lua_rawget(L, -2) != LUA_TNIL) return;
  lua_pushvalue(L, table);
  lua_newuserdata(L, 0);
  lua_pushvalue(L, table);
  lua_setuservalue(L, -2);
  luaL_setmetatable(L, kFinalizerType);
  lua_rawset(L, -4);
}

int setmetatable_deferring_gc(lua_State* L) {
  constexpr int kTable = 1, kMetatable = 2, kGcKey = 3, kGc = 4;
  lua_settop(L, std::min(lua_gettop(L), kMetatable));
  if (!lua_istable(L, kTable) || !lua_istable(L, kMetatable)) return call_replaced(L);
  if (luaL_getmetafield(L, kTable, "__metatable") != LUA_TNIL) return call_replaced(L);
  lua_pushliteral(L, "__gc");
  lua_pushvalue(L, kGcKey);
  if (lua_rawget(L, kMetatable) == LUA_TNIL) return call_replaced(L);

  attach_companion(L, kTable);
  lua_settop(L, kGc);
  lua_pushvalue(L, kGcKey);
  lua_pushnil(L);
  lua_rawset(L, kMetatable);
  lua_pushvalue(L, kMetatable);
  lua_setmetatable(L, kTable);
  lua_rawset(L, kMetatable);
  lua_settop(L, kTable);
  return 1;
}

void prepare_companions(lua_State* L) {
  luaL_newmetatable(L, kFinalizerType);
  lua_pushcfunction(L, guarded<post_finalizer>);
  lua_setfield(L, -2, "__gc");
  lua_pop(L, 1);

  lua_newtable(L);
  lua_newtable(L);
  set_text(L, "__mode", "k");
  lua_setmetatable(L, -2);
  lua_setfield(L, LUA_REGISTRYINDEX, kFinalizersKey);
}

constexpr luaL_Reg kReplacedGlobals[] = {
    {"load", load_text_only},
    {"xpcall", abortable_xpcall},
    {"setmetatable", setmetatable_deferring_gc},
};

}  // namespace

void open_confined_libraries(lua_State* L) {
  for (const luaL_Reg& library : kLibraries) {
    luaL_requiref(L, library.name, library.func, true);
    lua_pop(L, 1);
  }
  keep_only(L, "os", {"time", "clock", "date", "difftime"});
  keep_only(L, "debug", {"traceback", "getinfo"});
  keep_only(L, "package", {"config", "loaded", "preload", "searchers"});
  keep_only_the_preload_searcher(L);
  for (const char* name : {"dofile", "loadfile"}) {
    lua_pushnil(L);
    lua_setglobal(L, name);
  }
  prepare_companions(L);
  for (const luaL_Reg& replacement : kReplacedGlobals) {
    lua_getglobal(L, replacement.name);
    lua_pushcclosure(L, replacement.func, 1);
    lua_setglobal(L, replacement.name);
  }
}

}  // namespace orvik::roon

#include "roon/raat/script/uv_binding.h"

extern "C" {
#include <luv/lhandle.h>
#include <luv/luv.h>
}

#include <algorithm>

#include "roon/raat/script/host.h"
#include "roon/raat/script/sandbox.h"
#include "roon/raat/script/uv_guards.h"
#include "roon/raat/script/uv_receive.h"
#include "roon/runtime/clock.h"

namespace orvik::roon {
namespace {

// clang-format off

// luv's functions that scripts get. Any that is in none of the three tables is left out.
constexpr const char* kPassedOn[] = {
    "loop_close", "loop_alive", "stop", "backend_fd", "backend_timeout", "now", "update_time", "cancel",
    "is_active", "is_closing", "close", "ref", "unref", "has_ref", "send_buffer_size", "recv_buffer_size", "fileno",
    "timer_start", "timer_stop", "timer_again", "timer_set_repeat", "timer_get_repeat",
    "prepare_start", "prepare_stop", "check_start", "check_stop", "idle_start", "idle_stop", "poll_start", "poll_stop", "signal_start", "signal_stop",
    "shutdown", "accept", "read_stop", "is_readable", "is_writable",
    "stream_set_blocking", "tcp_nodelay", "tcp_keepalive", "tcp_simultaneous_accepts", "tcp_bind",
    "tcp_getpeername", "tcp_getsockname", "tcp_write_queue_size",
    "pipe_getsockname", "pipe_getpeername", "pipe_pending_instances", "pipe_pending_count",
    "pipe_pending_type", "tty_set_mode", "tty_reset_mode", "tty_get_winsize",
    "udp_bind", "udp_getsockname", "udp_set_membership", "udp_set_multicast_loop",
    "udp_set_multicast_ttl", "udp_set_multicast_interface", "udp_set_broadcast", "udp_set_ttl",
    "udp_recv_stop", "getaddrinfo", "getnameinfo",
    "os_homedir", "cpu_info", "cwd", "exepath", "get_process_title", "get_total_memory", "getpid", "getuid", "getgid",
    "getrusage", "guess_handle", "hrtime", "interface_addresses", "loadavg", "resident_set_memory",
    "set_process_title", "uptime", "version", "version_string", "thread_equal", "thread_self", "thread_join",
    "queue_work",
};

// These keep their names but raise, also as methods.
constexpr const char* kDenied[] = {
    // They act on this process or on others.
    "spawn", "kill", "process_kill", "setuid", "setgid", "chdir", "disable_stdio_inheritance", "new_signal",
    // They make interpreters that are not confined.
    "new_thread", "new_work",
    // They reach the device's local sockets.
    "pipe_bind", "pipe_connect",
    // They adopt any descriptor of this process.
    "tcp_open", "udp_open", "pipe_open", "new_tty", "new_poll", "new_socket_poll",
};

// clang-format on

// The registry's names for the metatables of the userdata that scripts can get hold of.
constexpr const char* kStreamTypes[] = {"uv_tcp", "uv_pipe"};
constexpr const char* kOtherTypes[] = {"uv_async", "uv_check",  "uv_idle",  "uv_prepare",
                                       "uv_req",   "uv_thread", "uv_timer", "uv_udp"};

int deny(lua_State* L) {
  lua_pushfstring(L, "uv.%s is not permitted", lua_tostring(L, lua_upvalueindex(1)));
  return lua_error(L);
}

// luv follows the pointer in a userdata before it has made sure that the userdata is a handle, and lets a
// closed handle be started again, to be freed while active. This stands between it and the script.
template <lua_CFunction Body, bool kTakesClosedHandles = false>
int checking_handles(lua_State* L) {
  for (int i = 1; i <= lua_gettop(L); ++i) {
    if (!lua_isuserdata(L, i)) continue;
    const bool is_named = luaL_getmetafield(L, i, "__name") == LUA_TSTRING;
    const std::string_view type = is_named ? check_text(L, -1) : "";
    luaL_argcheck(L, type.starts_with("uv_"), i, "expected a uv object");
    const bool is_handle = type != "uv_req" && type != "uv_thread";
    lua_pop(L, 1);
    if (!is_handle) continue;
    const uv_handle_t* handle = *static_cast<uv_handle_t**>(lua_touserdata(L, i));
    luaL_argcheck(L, handle != nullptr, i, "the handle has been collected");
    if (uv_is_closing(handle) && !kTakesClosedHandles) return push_uv_result(L, UV_EINVAL);
  }
  return Body(L);
}

bool takes_closed_handles(std::string_view name) {
  return name.starts_with("is_") || name.ends_with("ref") || name.ends_with("_stop") || name == "close";
}

// The session makes the one call. libuv's loop cannot be entered again from its own callbacks.
int run_once(lua_State* L) {
  constexpr char kHasRunKey[] = "raat_loop_has_run";
  if (lua_getfield(L, LUA_REGISTRYINDEX, kHasRunKey) != LUA_TNIL)
    throw ScriptError{"the loop is already running"};
  lua_pop(L, 1);
  lua_pushboolean(L, true);
  lua_setfield(L, LUA_REGISTRYINDEX, kHasRunKey);
  return call_replaced(L);
}

// luv's own walk takes every handle on the loop for one of its own, which the session's wake-up is not.
int walk_script_handles(lua_State* state) {
  luaL_checktype(state, 1, LUA_TFUNCTION);
  lua_settop(state, 1);
  lua_newtable(state);
  const auto collect = [](uv_handle_t* handle, void* argument) {
    auto* L = static_cast<lua_State*>(argument);
    if (ScriptHost::of(L).events()->owns(handle)) return;
    lua_rawgeti(L, LUA_REGISTRYINDEX, static_cast<luv_handle_t*>(handle->data)->ref);
    lua_rawseti(L, 2, lua_rawlen(L, 2) + 1);
  };
  uv_walk(luv_loop(state), collect, state);
  for (size_t i = 1; i <= lua_rawlen(state, 2); ++i) {
    lua_pushvalue(state, 1);
    lua_rawgeti(state, 2, i);
    lua_call(state, 1, 0);
  }
  return 0;
}

int sleep_unless_overdue(lua_State* L) {
  constexpr lua_Integer kSliceMs = 50;
  for (lua_Integer left = luaL_checkinteger(L, 1); left > 0; left -= kSliceMs) {
    if (ScriptHost::of(L).is_overdue()) throw ScriptError{"script aborted: the session is ending"};
    RC__usleep(std::chrono::milliseconds(std::min(left, kSliceMs)));
  }
  return 0;
}

// Each gets luv's function of that name, if there is one, as its upvalue.
constexpr luaL_Reg kReplaced[] = {
    {"run", guarded<run_once>},
    {"walk", walk_script_handles},
    {"async_send", checking_handles<async_send_plain_values>},
    {"sleep", guarded<sleep_unless_overdue>},
    {"listen", checking_handles<listen_unless_in_use>},
    {"tcp_connect", checking_handles<connect_unless_listening>},
    {"write", checking_handles<send_at_least_one_string>},
    {"write2", checking_handles<send_at_least_one_string>},
    {"try_write", checking_handles<send_at_least_one_string>},
    {"udp_send", checking_handles<send_at_least_one_string>},
    {"udp_try_send", checking_handles<send_at_least_one_string>},
    {"read_start", checking_handles<script_read_start>},
    {"read_start_noalloc", checking_handles<script_read_start_noalloc>},
    {"udp_recv_start", checking_handles<script_udp_recv_start>},
    {"udp_recv_start_noalloc", checking_handles<script_udp_recv_start_noalloc>},
    {"new_tcp", guarded<new_socket_within_cap>},
    {"new_udp", guarded<new_socket_within_cap>},
    {"new_timer", guarded<new_handle_within_cap>},
    {"new_prepare", guarded<new_handle_within_cap>},
    {"new_check", guarded<new_handle_within_cap>},
    {"new_idle", guarded<new_handle_within_cap>},
    {"new_async", guarded<new_handle_within_cap>},
    {"new_pipe", guarded<new_socket_within_cap>},
};

// The places of three tables on the stack.
struct Tables {
  int stock;
  int confined;
  int counterparts;  // from each of luv's functions to what scripts get for it
};

// Pops a function and offers it under `name`.
void offer(lua_State* L, const Tables& tables, const char* name) {
  if (lua_getfield(L, tables.stock, name) == LUA_TNIL) {
    lua_pop(L, 1);
  } else {
    lua_pushvalue(L, -2);
    lua_rawset(L, tables.counterparts);
  }
  lua_setfield(L, tables.confined, name);
}

void offer_functions(lua_State* L, const Tables& tables) {
  for (const char* name : kPassedOn) {
    lua_getfield(L, tables.stock, name);
    lua_pushcclosure(
        L,
        takes_closed_handles(name) ? checking_handles<call_replaced, true> : checking_handles<call_replaced>,
        1);
    offer(L, tables, name);
  }
  for (const char* name : kDenied) {
    lua_pushstring(L, name);
    lua_pushcclosure(L, deny, 1);
    offer(L, tables, name);
  }
  for (const luaL_Reg& replacement : kReplaced) {
    lua_getfield(L, tables.stock, replacement.name);
    lua_pushcclosure(L, replacement.func, 1);
    offer(L, tables, replacement.name);
  }
}

// Swaps each method for its counterpart, which may be none, and hides the metatable with its __gc.
void confine_methods(lua_State* L, const Tables& tables, const char* type, bool is_stream) {
  luaL_getmetatable(L, type);
  set_text(L, "__metatable", type);
  lua_getfield(L, -1, "__index");
  for (lua_pushnil(L); lua_next(L, -2);) {
    lua_rawget(L, tables.counterparts);
    lua_pushvalue(L, -2);
    lua_insert(L, -2);
    lua_rawset(L, -4);
  }
  if (is_stream) {
    lua_getfield(L, tables.confined, "read_start_noalloc");
    lua_setfield(L, -2, "read_start_noalloc");
  }
  lua_pop(L, 2);
}

int call_from_luv(lua_State* L, int argument_count, int result_count, int /*flags*/) {
  return RAAT__session_lua_pcall(L, argument_count, result_count) ? result_count : -LUA_ERRRUN;
}

int give_upvalue(lua_State* L) {
  lua_pushvalue(L, lua_upvalueindex(1));
  return 1;
}

}  // namespace

void preload_uv_binding(lua_State* L, uv_loop_t* loop) {
  const int top = lua_gettop(L);
  luv_set_loop(L, loop);
  luv_set_callback(L, call_from_luv);
  lua_pushcfunction(L, luaopen_luv);
  lua_call(L, 0, 1);
  lua_newtable(L);
  lua_newtable(L);
  const Tables tables{.stock = top + 1, .confined = top + 2, .counterparts = top + 3};

  offer_functions(L, tables);
  for (const char* type : kStreamTypes) confine_methods(L, tables, type, true);
  for (const char* type : kOtherTypes) confine_methods(L, tables, type, false);

  luaL_getsubtable(L, LUA_REGISTRYINDEX, LUA_PRELOAD_TABLE);
  lua_pushvalue(L, tables.confined);
  lua_pushcclosure(L, give_upvalue, 1);
  lua_setfield(L, -2, "luv");
  lua_settop(L, top);
}

}  // namespace orvik::roon

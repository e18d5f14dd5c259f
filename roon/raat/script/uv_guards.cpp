#include "roon/raat/script/uv_guards.h"

#include <uv.h>

extern "C" {
#include <luv/luv.h>
}

#include "roon/raat/script/host.h"
#include "roon/raat/script/sandbox.h"
#include "roon/raat/script/uv_receive.h"

namespace orvik::roon {
namespace {

// A socket holds a descriptor, or two while a connection waits for its listener to accept it. A pipe counts
// as one, since a listener accepts into a pipe as readily as into a socket. Eight sessions with all of theirs
// leave the daemon most of the board's 1,024, and room to serve another controller.
constexpr size_t kMostSockets = 32;
// The others hold no descriptor, but keep the loop busy and hold memory beside the interpreter's.
constexpr size_t kMostHandles = 256;

struct HandleCount {
  size_t handles = 0;
  size_t sockets = 0;
};

// Those closed are on their way out, and their descriptors already gone.
HandleCount count_script_handles(lua_State* L) {
  struct Walk {
    const RC__PostQueue& events;
    HandleCount count;
  } walk{*ScriptHost::of(L).events(), {}};
  const auto count = [](uv_handle_t* handle, void* argument) {
    auto& walk = *static_cast<Walk*>(argument);
    if (walk.events.owns(handle) || uv_is_closing(handle)) return;
    ++walk.count.handles;
    if (handle->type == UV_TCP || handle->type == UV_UDP || handle->type == UV_NAMED_PIPE)
      ++walk.count.sockets;
  };
  uv_walk(luv_loop(L), count, &walk);
  return walk.count;
}

}  // namespace

int new_socket_within_cap(lua_State* L) {
  if (count_script_handles(L).sockets >= kMostSockets)
    throw ScriptError{"the session holds too many sockets"};
  return new_handle_within_cap(L);
}

int new_handle_within_cap(lua_State* L) {
  if (count_script_handles(L).handles >= kMostHandles)
    throw ScriptError{"the session holds too many handles"};
  return call_replaced(L);
}

// luv would hand the callback a bitwise copy of a userdata, and so a second owner of its storage.
int async_send_plain_values(lua_State* L) {
  for (int i = 2; i <= lua_gettop(L); ++i)
    luaL_argcheck(L, !lua_isuserdata(L, i), i, "userdata cannot be sent");
  return call_replaced(L);
}

// The data may be a list of strings. libuv aborts the process if that list is empty.
int send_at_least_one_string(lua_State* L) {
  constexpr int kData = 2;
  if (lua_istable(L, kData) && lua_rawlen(L, kData) == 0) {
    lua_pushliteral(L, "");
    lua_replace(L, kData);
  }
  return call_replaced(L);
}

// libuv asserts that a listener is woken only for a new connection, and only once it has accepted the last
// one.
int listen_unless_in_use(lua_State* L) {
  const uv_stream_t* stream = check_uv_stream(L, 1);
  const bool in_use = stream->connection_cb || uv_is_readable(stream) || uv_is_writable(stream);
  return in_use ? push_uv_result(L, UV_EINVAL) : call_replaced(L);
}

int connect_unless_listening(lua_State* L) {
  return check_uv_stream(L, 1)->connection_cb ? push_uv_result(L, UV_EINVAL) : call_replaced(L);
}

}  // namespace orvik::roon

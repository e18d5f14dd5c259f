#include "roon/raat/script/uv_guards.h"

#include <uv.h>

#include "roon/raat/script/sandbox.h"
#include "roon/raat/script/uv_receive.h"

namespace orvik::roon {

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

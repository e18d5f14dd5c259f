#pragma once

// Stand-ins for those of luv's functions that a script could use to abort the process or corrupt its memory.
// Each has luv's function as its upvalue, and needs the handles among its arguments to be open.

#include "roon/raat/script/lua_support.h"

namespace orvik::roon {

int async_send_plain_values(lua_State* L);
int send_at_least_one_string(lua_State* L);

// These make a handle, unless the session's scripts hold as many as they may, of sockets or of all kinds.
int new_socket_within_cap(lua_State* L);
int new_handle_within_cap(lua_State* L);

// These two answer EINVAL for a socket that already has another role.
int listen_unless_in_use(lua_State* L);
int connect_unless_listening(lua_State* L);

}  // namespace orvik::roon

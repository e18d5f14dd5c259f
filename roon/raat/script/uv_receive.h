#pragma once

// The receive functions of the `uv` binding. A session receives into one block that it keeps. The "noalloc"
// forms hand the script a pointer into it in place of a string, and so allocate nothing for a packet.

#include <uv.h>

#include <lua.hpp>

#include "utility/bytes.h"

namespace orvik::roon {

// The handle must be open.
int script_read_start(lua_State* L);
int script_read_start_noalloc(lua_State* L);
int script_udp_recv_start(lua_State* L);
int script_udp_recv_start_noalloc(lua_State* L);

// The TCP or pipe handle that an argument stands for.
uv_stream_t* check_uv_stream(lua_State* L, int index);

// As luv answers: the result, or nil, a description and the error's name.
int push_uv_result(lua_State* L, int result);

// The bytes behind a data pointer while its callback runs; none at any other time.
ByteView received_bytes(lua_State* L, const void* pointer);

}  // namespace orvik::roon

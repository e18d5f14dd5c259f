#pragma once

#include <uv.h>

#include <lua.hpp>

namespace orvik::roon {

// Makes the module "luv" available to `require`: luv on the given loop, cut down to timers, TCP, UDP and name
// look-ups, with our own receive functions. An error in a callback goes to the session, not to luv's handler.
void preload_uv_binding(lua_State* L, uv_loop_t* loop);

}  // namespace orvik::roon

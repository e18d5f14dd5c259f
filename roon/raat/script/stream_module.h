#pragma once

#include <lua.hpp>

#include "roon/raat/audio/stream.h"

namespace orvik::roon {

// The reference inside a script's `stream` userdata; never null.
const RAAT__StreamRef& check_stream(lua_State* L, int index);

}  // namespace orvik::roon

#pragma once

// Stream formats as scripts write them.

#include <lua.hpp>

#include "roon/raat/audio/stream_format.h"

namespace orvik::roon {

// Throws ScriptError for an unknown sample type or subtype.
RAAT__StreamFormat RAAT__unpack_stream_format(lua_State* L, int table);

void push_stream_format(lua_State* L, const RAAT__StreamFormat& format);

}  // namespace orvik::roon

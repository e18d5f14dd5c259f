#pragma once

#include <lua.hpp>

namespace orvik::roon {

// Adds get_T, set_T, read_T, write_T and their _array forms, for every element type T, to the table on top of
// the stack.
void add_buffer_accessors(lua_State* L);

}  // namespace orvik::roon

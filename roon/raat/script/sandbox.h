#pragma once

#include <lua.hpp>

namespace orvik::roon {

// Opens the standard libraries without what reaches files, programs, native code or the interpreter's
// insides. The protocol has no login, so any host on the network can run a script.
void open_confined_libraries(lua_State* L);

// For a replacement whose first upvalue is the C function that it replaces. That runs in the same call frame,
// so it never appears on the call stack, where debug.getinfo would hand it to the script.
inline int call_replaced(lua_State* L) { return lua_tocfunction(L, lua_upvalueindex(1))(L); }

}  // namespace orvik::roon

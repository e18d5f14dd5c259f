#pragma once

// What the four plug-in bindings share. Plug-ins call back on any thread and perhaps after the session has
// gone, so their callbacks hold only the event queue; all else is touched by the work that they deliver to
// it.

#include <optional>
#include <string>

#include "roon/raat/plugins/plugin.h"
#include "roon/raat/script/bindings.h"
#include "roon/raat/script/host.h"

namespace orvik::roon {

// Sets raat[member] to {is_supported = false}.
std::unique_ptr<PluginBinding> bind_absent_plugin(lua_State* L, const char* member);

// Pushes a table with the functions, `is_supported` and `info`.
void push_plugin_table(lua_State* L, const RAAT__Plugin& plugin, const luaL_Reg* functions);

// A listener that calls raat[member][handlers] with each message as JSON text.
RAAT__Listeners<json_t>::Listener forward_as_text(lua_State* L, const char* member, const char* handlers);

std::optional<std::string> optional_json_text(const json_t* json);
void push_optional_text(lua_State* L, const std::optional<std::string>& text);

// Throws ScriptError with `error` when the text is not JSON.
RC__Json parse_or_throw(std::string_view text, const char* error);

}  // namespace orvik::roon

#include "roon/raat/script/plugin_support.h"

namespace orvik::roon {

std::unique_ptr<PluginBinding> bind_absent_plugin(lua_State* L, const char* member) {
  lua_newtable(L);
  set_boolean(L, "is_supported", false);
  set_raat_member(L, member);
  return nullptr;
}

void push_plugin_table(lua_State* L, const RAAT__Plugin& plugin, const luaL_Reg* functions) {
  lua_newtable(L);
  luaL_setfuncs(L, functions, 0);
  set_boolean(L, "is_supported", true);
  push_optional_text(L, optional_json_text(plugin.get_info().get()));
  lua_setfield(L, -2, "info");
}

RAAT__Listeners<json_t>::Listener forward_as_text(lua_State* state, const char* member,
                                                  const char* handlers) {
  ScriptHost* host = &ScriptHost::of(state);
  return [=, events = host->events()](const json_t& message) {
    events->deliver([=, text = RC__json_text(&message)] {
      host->call_handlers(member, handlers, [&](lua_State* L) {
        push_text(L, text);
        return 1;
      });
    });
  };
}

std::optional<std::string> optional_json_text(const json_t* json) {
  return json ? std::optional(RC__json_text(json)) : std::nullopt;
}

void push_optional_text(lua_State* L, const std::optional<std::string>& text) {
  lua_pushstring(L, text ? text->c_str() : nullptr);
}

RC__Json parse_or_throw(std::string_view text, const char* error) {
  RC__Json json = RC__json_parse(text);
  if (!json) throw ScriptError{error};
  return json;
}

}  // namespace orvik::roon

#include <array>

#include "roon/raat/plugins/source_selection_plugin.h"
#include "roon/raat/script/state_binding.h"

namespace orvik::roon {
namespace {

using Plugin = RAAT__SourceSelectionPlugin;

constexpr char kPluginKey[] = "raat_source_selection_plugin";
constexpr std::array kStateNames = {"selected", "not_selected", "indeterminate", "standby"};

Plugin& plugin_of(lua_State* L) { return *RAAT__script_get_registry<Plugin>(L, kPluginKey); }

void push_state(lua_State* L, const RAAT__SourceSelectionState& state) {
  lua_newtable(L);
  set_text(L, "status", kStateNames[static_cast<size_t>(state)]);
}

void complete_request(ScriptHost& host, int callback, RC__Status status,
                      const std::optional<std::string>& result) {
  host.protect([&](lua_State* L) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, callback);
    luaL_unref(L, LUA_REGISTRYINDEX, callback);
    lua_pushboolean(L, status == RC__STATUS_SUCCESS);
    lua_pushstring(L, status == RC__STATUS_SUCCESS ? nullptr : RC__status_to_string(status));
    push_optional_text(L, result);
    RAAT__session_lua_pcall(L, 3, 0);
  });
}

int request(lua_State* L, void (Plugin::*start)(const Plugin::RequestCallback&)) {
  luaL_checktype(L, 1, LUA_TFUNCTION);
  lua_settop(L, 1);
  const int callback = luaL_ref(L, LUA_REGISTRYINDEX);
  ScriptHost* host = &ScriptHost::of(L);
  (plugin_of(L).*start)([=, events = host->events()](RC__Status status, const json_t* result) {
    events->deliver(
        [=, text = optional_json_text(result)] { complete_request(*host, callback, status, text); });
  });
  return 0;
}

int request_source(lua_State* L) { return request(L, &Plugin::request_source); }

int request_standby(lua_State* L) {
  if (!plugin_of(L).has_request_standby()) require_success(RC__STATUS_NOT_SUPPORTED);
  return request(L, &Plugin::request_standby);
}

constexpr luaL_Reg kFunctions[] = {
    {"request_source", guarded<request_source>},
    {"request_standby", guarded<request_standby>},
    {},
};

}  // namespace

std::unique_ptr<PluginBinding> RAAT__script_init_source_selection(lua_State* L, Plugin* plugin) {
  if (!plugin) return bind_absent_plugin(L, "source_selection");
  RAAT__script_set_registry(L, kPluginKey, plugin);
  push_plugin_table(L, *plugin, kFunctions);
  set_boolean(L, "is_standby_supported", plugin->has_request_standby());
  auto binding =
      std::make_unique<StateBinding<RAAT__SourceSelectionState>>(L, *plugin, "source_selection", push_state);
  set_raat_member(L, "source_selection");
  return binding;
}

}  // namespace orvik::roon

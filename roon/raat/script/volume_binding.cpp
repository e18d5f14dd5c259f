#include <array>

#include "roon/raat/plugins/volume_plugin.h"
#include "roon/raat/script/state_binding.h"

namespace orvik::roon {
namespace {

constexpr char kPluginKey[] = "raat_volume_plugin";
constexpr std::array kTypeNames = {"none", "number", "db", "incremental", "hidden_number"};

RAAT__VolumePlugin& plugin_of(lua_State* L) {
  return *RAAT__script_get_registry<RAAT__VolumePlugin>(L, kPluginKey);
}

void push_state(lua_State* L, const RAAT__VolumeState& state) {
  lua_newtable(L);
  set_text(L, "type", kTypeNames[static_cast<size_t>(state.type)]);
  set_number(L, "min", state.min);
  set_number(L, "max", state.max);
  set_number(L, "value", state.value);
  set_number(L, "db_min", state.db_min);
  set_number(L, "db_max", state.db_max);
  set_number(L, "step", state.step);
  set_boolean(L, "mute", state.mute);
}

int finish(RC__Status status, const char* not_implemented) {
  if (status == RC__STATUS_NOT_IMPLEMENTED) throw ScriptError{not_implemented};
  require_success(status);
  return 0;
}

int set_volume(lua_State* L) {
  require_argument_count(L, 1);
  return finish(plugin_of(L).set_volume(luaL_checknumber(L, 1)), "set_volume is not implemented");
}

int set_mute(lua_State* L) {
  require_argument_count(L, 1);
  return finish(plugin_of(L).set_mute(lua_toboolean(L, 1)), "set_mute is not implemented");
}

int increment_volume(lua_State* L) {
  require_argument_count(L, 1);
  const std::string_view how = to_text(L, 1);
  if (how != "up" && how != "down") throw ScriptError{"invalid value for 'how'"};
  const auto increment = how == "up" ? RAAT__VolumeIncrement::kUp : RAAT__VolumeIncrement::kDown;
  return finish(plugin_of(L).increment_volume(increment), "increment_volume is not implemented");
}

int toggle_mute(lua_State* L) {
  require_argument_count(L, 0);
  return finish(plugin_of(L).toggle_mute(), "toggle_mute is not implemented");
}

constexpr luaL_Reg kFunctions[] = {
    {"set_volume", guarded<set_volume>},
    {"set_mute", guarded<set_mute>},
    {"increment_volume", guarded<increment_volume>},
    {"toggle_mute", guarded<toggle_mute>},
    {},
};

}  // namespace

std::unique_ptr<PluginBinding> RAAT__script_init_volume(lua_State* L, RAAT__VolumePlugin* plugin) {
  if (!plugin) return bind_absent_plugin(L, "volume");
  RAAT__script_set_registry(L, kPluginKey, plugin);
  push_plugin_table(L, *plugin, kFunctions);
  set_boolean(L, "is_double_volume_supported", true);
  auto binding = std::make_unique<StateBinding<RAAT__VolumeState>>(L, *plugin, "volume", push_state);
  set_raat_member(L, "volume");
  return binding;
}

}  // namespace orvik::roon

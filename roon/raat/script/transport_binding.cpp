#include "roon/raat/plugins/transport_plugin.h"
#include "roon/raat/script/plugin_support.h"

namespace orvik::roon {
namespace {

constexpr char kPluginKey[] = "raat_transport_plugin";

class TransportBinding : public PluginBinding {
 public:
  TransportBinding(lua_State* L, RAAT__TransportPlugin& plugin)
      : plugin_(plugin),
        listener_(plugin.add_control_listener(forward_as_text(L, "transport", "control_handlers"))) {}
  ~TransportBinding() override { plugin_.remove_control_listener(listener_); }

 private:
  RAAT__TransportPlugin& plugin_;
  const RC__CallbackId listener_;
};

RAAT__TransportPlugin& plugin_of(lua_State* L) {
  return *RAAT__script_get_registry<RAAT__TransportPlugin>(L, kPluginKey);
}

int update_status(lua_State* L) {
  RAAT__TransportPlugin& plugin = plugin_of(L);
  if (!plugin.has_update_status()) return 0;
  require_argument_count(L, 1);
  if (!lua_isstring(L, 1)) throw ScriptError{"invalid argument to update_status"};
  require_success(plugin.update_status(parse_or_throw(check_text(L, 1), "invalid JSON").get()));
  return 0;
}

int update_artwork(lua_State* L) {
  RAAT__TransportPlugin& plugin = plugin_of(L);
  if (!plugin.has_update_artwork()) return 0;
  if (lua_isnil(L, 1)) {
    require_success(plugin.update_artwork({}, {}));
    return 0;
  }
  require_argument_count(L, 2);
  if (!lua_isstring(L, 1) || !lua_isstring(L, 2)) throw ScriptError{"invalid argument to update_artwork"};
  require_success(plugin.update_artwork(check_text(L, 1), AsBytes(check_text(L, 2))));
  return 0;
}

constexpr luaL_Reg kFunctions[] = {
    {"update_status", guarded<update_status>},
    {"update_artwork", guarded<update_artwork>},
    {},
};

}  // namespace

std::unique_ptr<PluginBinding> RAAT__script_init_transport(lua_State* L, RAAT__TransportPlugin* plugin) {
  if (!plugin) return bind_absent_plugin(L, "transport");
  RAAT__script_set_registry(L, kPluginKey, plugin);
  push_plugin_table(L, *plugin, kFunctions);
  set_boolean(L, "is_update_status_supported", plugin->has_update_status());
  set_boolean(L, "is_update_artwork_supported", plugin->has_update_artwork());
  set_empty_table(L, "control_handlers");
  set_raat_member(L, "transport");
  return std::make_unique<TransportBinding>(L, *plugin);
}

}  // namespace orvik::roon

#include "roon/raat/script/format_table.h"
#include "roon/raat/script/output_setups.h"
#include "roon/raat/script/stream_module.h"
#include "roon/runtime/saturate.h"

namespace orvik::roon {
namespace {

constexpr char kPluginKey[] = "raat_output_plugin";
constexpr char kBindingKey[] = "raat_output_plugin_message_listener_state";

struct OutputBinding : PluginBinding {
  OutputBinding(lua_State* L, RAAT__OutputPlugin& plugin)
      : plugin(plugin),
        listener(plugin.add_message_listener(forward_as_text(L, "output", "message_handlers"))),
        setups(ScriptHost::of(L), plugin) {}
  ~OutputBinding() override { plugin.remove_message_listener(listener); }

  RAAT__OutputPlugin& plugin;
  const RC__CallbackId listener;
  OutputSetups setups;
};

RAAT__OutputPlugin& plugin_of(lua_State* L) {
  return *RAAT__script_get_registry<RAAT__OutputPlugin>(L, kPluginKey);
}
OutputSetups& setups_of(lua_State* L) {
  return RAAT__script_get_registry<OutputBinding>(L, kBindingKey)->setups;
}

void push_supported_formats(lua_State* L) {
  lua_newtable(L);
  lua_Integer count = 0;
  for (const RAAT__StreamFormat& format : plugin_of(L).get_supported_formats()) {
    push_stream_format(L, format);
    lua_rawseti(L, -2, ++count);
  }
}

int refresh_supported_formats(lua_State* L) {
  push_raat_member(L, "output");
  push_supported_formats(L);
  lua_setfield(L, -2, "supported_formats");
  return 0;
}

int setup(lua_State* L) {
  const RAAT__StreamFormat format = RAAT__unpack_stream_format(L, 1);
  luaL_checktype(L, 2, LUA_TTABLE);
  lua_settop(L, 2);
  const int handlers = luaL_ref(L, LUA_REGISTRYINDEX);
  setups_of(L).setup(format, handlers);
  return 0;
}

int teardown(lua_State* L) {
  require_success(setups_of(L).teardown(luaL_checkinteger(L, 1)));
  return 0;
}

int force_teardown(lua_State* L) {
  RAAT__OutputPlugin& plugin = plugin_of(L);
  const RC__Json reason = lua_isstring(L, 1) ? parse_or_throw(check_text(L, 1), "Invalid JSON") : nullptr;
  require_success(plugin.force_teardown(reason.get()));
  return 0;
}

int start(lua_State* L) {
  const RAAT__OutputToken token = luaL_checkinteger(L, 1);
  const int64_t start_time = luaL_checkinteger(L, 2);
  const int64_t start_index = luaL_checkinteger(L, 3);
  require_success(plugin_of(L).start(token, start_time, start_index, check_stream(L, 4)));
  return 0;
}

int stop(lua_State* L) {
  require_success(plugin_of(L).stop(luaL_checkinteger(L, 1)));
  return 0;
}

int get_local_time(lua_State* L) {
  int64_t time = 0;
  require_success(plugin_of(L).get_local_time(luaL_checkinteger(L, 1), time));
  lua_pushinteger(L, time);
  return 1;
}

int get_output_delay(lua_State* L) {
  int64_t delay = 0;
  const RC__Status status = plugin_of(L).get_output_delay(luaL_checkinteger(L, 1), delay);
  if (status == RC__STATUS_NOT_IMPLEMENTED) {
    lua_pushnil(L);
    return 1;
  }
  require_success(status);
  lua_pushinteger(L, delay);
  return 1;
}

int set_remote_time(lua_State* L) {
  const RAAT__OutputToken token = luaL_checkinteger(L, 1);
  const int64_t offset =
      lua_isinteger(L, 2) ? lua_tointeger(L, 2) : saturating_cast<int64_t>(luaL_checknumber(L, 2));
  require_success(plugin_of(L).set_remote_time(token, offset, lua_toboolean(L, 3)));
  return 0;
}

int send_message(lua_State* L) {
  require_argument_count(L, 1);
  if (!lua_isstring(L, 1)) throw ScriptError{"String argument expected"};
  const RC__Status status = plugin_of(L).send_message(*parse_or_throw(check_text(L, 1), "Invalid JSON"));
  if (status != RC__STATUS_NOT_IMPLEMENTED) require_success(status);
  return 0;
}

constexpr luaL_Reg kFunctions[] = {
    {"refresh_supported_formats", guarded<refresh_supported_formats>},
    {"setup", guarded<setup>},
    {"teardown", guarded<teardown>},
    {"force_teardown", guarded<force_teardown>},
    {"start", guarded<start>},
    {"stop", guarded<stop>},
    {"get_local_time", guarded<get_local_time>},
    {"get_output_delay", guarded<get_output_delay>},
    {"set_remote_time", guarded<set_remote_time>},
    {"send_message", guarded<send_message>},
    {},
};

}  // namespace

std::unique_ptr<PluginBinding> RAAT__script_init_output(lua_State* L, RAAT__OutputPlugin* plugin) {
  if (!plugin) return bind_absent_plugin(L, "output");
  auto binding = std::make_unique<OutputBinding>(L, *plugin);
  RAAT__script_set_registry(L, kPluginKey, plugin);
  RAAT__script_set_registry(L, kBindingKey, binding.get());
  push_plugin_table(L, *plugin, kFunctions);
  set_boolean(L, "is_refresh_supported_formats_supported", true);
  set_boolean(L, "is_get_output_delay_supported", true);
  set_empty_table(L, "message_handlers");
  push_supported_formats(L);
  lua_setfield(L, -2, "supported_formats");
  set_raat_member(L, "output");
  return binding;
}

}  // namespace orvik::roon

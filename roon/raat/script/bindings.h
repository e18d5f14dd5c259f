#pragma once

// What scripts see of the device. Each function makes one member of the global table `raat`, or one module.

#include <lua.hpp>
#include <memory>

namespace orvik::roon {

struct RAAT__Info;
struct RAAT__Log;
struct RAAT__Session;
class RAAT__OutputPlugin;
class RAAT__SourceSelectionPlugin;
class RAAT__TransportPlugin;
class RAAT__VolumePlugin;

inline constexpr char kLogKey[] = "raat_log";
inline constexpr char kSessionKey[] = "raat_session";

// A session's tie to one plug-in. Destroy it once the session's scripts have ended: it takes its listener
// back.
class PluginBinding {
 public:
  PluginBinding() = default;
  PluginBinding(const PluginBinding&) = delete;
  PluginBinding& operator=(const PluginBinding&) = delete;
  virtual ~PluginBinding() = default;
};

void RAAT__script_init_misc(lua_State* L);
void RAAT__script_init_buffer(lua_State* L);
void RAAT__script_init_stream(lua_State* L);
void RAAT__script_init_log(lua_State* L, RAAT__Log& log);
void RAAT__script_init_session(lua_State* L, RAAT__Session& session);
void RAAT__script_init_info(lua_State* L, RAAT__Info& info);

// Without a plug-in the member is {is_supported = false}, and there is no binding.
std::unique_ptr<PluginBinding> RAAT__script_init_output(lua_State* L, RAAT__OutputPlugin* plugin);
std::unique_ptr<PluginBinding> RAAT__script_init_volume(lua_State* L, RAAT__VolumePlugin* plugin);
std::unique_ptr<PluginBinding> RAAT__script_init_source_selection(lua_State* L,
                                                                  RAAT__SourceSelectionPlugin* plugin);
std::unique_ptr<PluginBinding> RAAT__script_init_transport(lua_State* L, RAAT__TransportPlugin* plugin);

}  // namespace orvik::roon

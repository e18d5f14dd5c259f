#include "player/dbus/player_server.h"

#include "bus/codegen/bus_names.h"
#include "utility/debug_log.h"

namespace orvik {

PlayerServer::PlayerServer(GDBusConnection* connection, MainLoop& loop, const std::string& plugin_mute_name,
                           int64_t latency_time_us)
    : player_(plugin_mute_name), context_{connection, StartPlayer(latency_time_us), dbus_state_} {
  const auto on_name_acquired = [](GDBusConnection* bus, const char* name) {
    DebugLog::Output(DebugLog::INFO, "NameAcquired: connection: %p name: %s", static_cast<void*>(bus), name);
  };
  const auto on_name_lost = [&loop](GDBusConnection* bus, const char* name) {
    DebugLog::Output(DebugLog::WARNING, "NameLost: connection: %p name: %s", static_cast<void*>(bus), name);
    loop.Quit();
  };
  name_.emplace(connection, bus_names::kPlayer, on_name_acquired, on_name_lost);
  DebugLog::Output(DebugLog::INFO, "Owner id: %u", name_->id());
}

// The bus objects call the player as they are constructed.
OVKPlayerAPI& PlayerServer::StartPlayer(int64_t latency_time_us) {
  player_.Init();
  player_.SetLatencyTimeUS(latency_time_us);
  return player_;
}

}  // namespace orvik

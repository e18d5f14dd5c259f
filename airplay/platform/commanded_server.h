#pragma once

#include <functional>
#include <mutex>

#include "bus/ovdbus.h"

namespace airplay {

struct AirPlayReceiverServer;

// The zone whose sender gets the device's remote-control commands. Any thread may call it.
class CommandedServer {
 public:
  // Null before the server is destroyed; this waits for a command in progress.
  void orvik_set_server(AirPlayReceiverServer* server) {
    ovdbus_log(OVDBUS_VERBOSE, "orvik_set_server: server %p\n", server);
    const std::lock_guard lock(server_mutex_);
    server_ref_ = server;
  }

  // False, and nothing is called, while there is no server.
  bool Command(const std::function<void(AirPlayReceiverServer&)>& command) {
    const std::lock_guard lock(server_mutex_);
    if (server_ref_) command(*server_ref_);
    return server_ref_ != nullptr;
  }

 private:
  std::mutex server_mutex_;
  AirPlayReceiverServer* server_ref_ = nullptr;
};

}  // namespace airplay

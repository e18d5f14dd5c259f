#pragma once

#include <cstdint>
#include <memory>

#include "zorev/framework/service.h"

namespace quarn {

// The service "clientcomm": the link between the controller apps and the other services.
class ClientCommunicator : public Service {
 public:
  struct Config {
    uint16_t websocketPort = 2020;
    bool disableAppSecurity = false;  // shown in the dump; nothing depends on it
    uint32_t enableWebsocketLog = 0;  // 0 to 3
  };

  static std::shared_ptr<ClientCommunicator> getInstance();

  virtual const Config& getConfig() const = 0;
  // Takes effect at the next start.
  virtual void setConfig(const Config& config) = 0;

 protected:
  ClientCommunicator() : Service(kServiceClientcomm) {}
};

}  // namespace quarn

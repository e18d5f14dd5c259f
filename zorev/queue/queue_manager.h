#pragma once

#include <memory>

#include "zorev/framework/service.h"

namespace quarn {

// The "queue" service: keeps the play queue of the casting session and decides what playback plays.
class QueueManager : public Service {
 public:
  struct Config {
    bool disableWebSecurity = false;  // do not verify the queue server's certificate
  };

  static std::shared_ptr<QueueManager> getInstance();

  virtual const Config& getConfig() const = 0;
  // Takes effect at the next start.
  virtual void setConfig(const Config& config) = 0;

 protected:
  QueueManager() : Service(kServiceQueue) {}
};

}  // namespace quarn

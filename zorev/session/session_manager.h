#pragma once

#include <memory>

#include "zorev/framework/service.h"

namespace quarn {

// The service "session": decides which app casts to the device. It has no settings.
class SessionManager : public Service {
 public:
  static std::shared_ptr<SessionManager> getInstance();

 protected:
  SessionManager() : Service(kServiceSession) {}
};

}  // namespace quarn

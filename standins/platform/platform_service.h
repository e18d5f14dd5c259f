#pragma once

#include <deque>
#include <string>

#include "standins/platform/platform_state.h"
#include "utility/gdbus.h"

namespace orvik::standin {

// Serves a PlatformState on the bus and records the calls. It must live as long as the main loop runs.
class PlatformService {
 public:
  explicit PlatformService(GDBusConnection* connection);

 private:
  struct RecordedCall {
    std::string member;
    GPtr<GVariant> parameters;
  };

  void OnCall(GDBusMethodInvocation* invocation);
  void OnControlCall(std::string_view method, GVariant* parameters, GDBusMethodInvocation* invocation);
  GVariant* ListCalls() const;
  void Emit(const char* path, const char* interface, const char* member, GVariant* parameters);

  GDBusConnection* const connection_;
  PlatformState state_;
  std::deque<RecordedCall> calls_;
};

}  // namespace orvik::standin

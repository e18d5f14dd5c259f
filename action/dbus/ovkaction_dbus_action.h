#pragma once

#include <vector>

#include "action/ovkaction_api.h"
#include "bus/codegen/ovkdbus_codegen_action.h"
#include "utility/glib_signal.h"

namespace orvik {

// Serves com.vantrell.action. The handlers run on the main loop and wait for the service, so calls are served
// one after another; the signals leave from the service's worker.
class OVKActionDBusAction {
 public:
  OVKActionDBusAction(GDBusConnection* connection, std::shared_ptr<OVKActionAPI> action);
  ~OVKActionDBusAction();

 private:
  class OVKActionObserverType;

  // `Texts` are the bus method's arguments. `method` takes the service and these, and returns the answer.
  template <typename... Texts, typename Method>
  void Handle(const char* signal, Method method);

  const std::shared_ptr<OVKActionAPI> action_;
  const GPtr<OVKDBusAction> skeleton_;
  const std::shared_ptr<OVKActionObserverType> observer_;
  std::vector<SignalConnection> handlers_;
};

}  // namespace orvik

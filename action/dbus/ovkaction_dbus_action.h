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

  // `method` takes the call's texts and returns its answer.
  template <typename Answer, typename... Texts>
  void Serve(const char* signal, Answer (*method)(OVKActionAPI& action, Texts... texts));

  const std::shared_ptr<OVKActionAPI> action_;
  const GPtr<OVKDBusAction> skeleton_;
  const std::shared_ptr<OVKActionObserverType> observer_;
  std::vector<SignalConnection> handlers_;
};

}  // namespace orvik

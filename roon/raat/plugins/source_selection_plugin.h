#pragma once

#include <functional>

#include "roon/raat/plugins/state_plugin.h"

namespace orvik::roon {

enum class RAAT__SourceSelectionState { kSelected, kNotSelected, kIndeterminate, kStandby };

// Whether the device listens to this source, to another, or is in standby.
class RAAT__SourceSelectionPlugin : public RAAT__StatePlugin<RAAT__SourceSelectionState> {
 public:
  // Called once, on any thread. `result` may be null.
  using RequestCallback = std::function<void(RC__Status status, const json_t* result)>;

  virtual void request_source(const RequestCallback& on_result) = 0;

  virtual bool has_request_standby() const = 0;
  virtual void request_standby(const RequestCallback& on_result) = 0;

 protected:
  using RAAT__StatePlugin::RAAT__StatePlugin;
};

}  // namespace orvik::roon

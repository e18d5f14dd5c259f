#pragma once

#include "roon/raat/plugins/plugin.h"

namespace orvik::roon {

// A plug-in that has a state and reports its changes.
template <typename StateType>
class RAAT__StatePlugin : public RAAT__Plugin {
 public:
  using State = StateType;

  virtual State get_state() = 0;

  RC__CallbackId add_state_listener(typename RAAT__Listeners<State>::Listener listener) {
    return state_listeners_.add(std::move(listener));
  }
  void remove_state_listener(RC__CallbackId id) { state_listeners_.remove(id); }

 protected:
  using RAAT__Plugin::RAAT__Plugin;

  RAAT__Listeners<State> state_listeners_;
};

}  // namespace orvik::roon

#pragma once

#include "bus/source/bus_session.h"

namespace orvik {

// A component that only listens, and logs what the bus library tells it. Main thread only.
class PlayWatch {
 public:
  // With `verify_settings` each relayed setting is compared with what the action service has stored.
  explicit PlayWatch(bool verify_settings) : verify_settings_(verify_settings) {}

  // Fails without the bus or the player.
  bool Start(OVDBusBusType bus_type);

 private:
  void PlayerRestartedAction();
  void SettingChanged(const char* id, OVDBusActionSettingType type, OVDBusActionSettingValue value);

  const bool verify_settings_;
  BusSession session_;
};

}  // namespace orvik

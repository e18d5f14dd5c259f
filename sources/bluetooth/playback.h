#pragma once

#include <optional>

#include "bus/source/bus_session.h"
#include "sources/bluetooth/transport.h"

namespace orvik::bluetooth {

constexpr char kDefaultTrackName[] = "Bluetooth Audio";

// What the component and the remote control share. Belongs to the main loop.
struct Playback {
  OVDBusHandle handle() const { return session->handle(); }
  bool IsCurrent() const { return ovdbus_is_current_component(handle()); }

  std::optional<BusSession> session;  // made anew for each run of the player
  uint32_t poll_period_ms = 0;
  const bt_transport* transport = nullptr;  // the one that plays, if any
};

}  // namespace orvik::bluetooth

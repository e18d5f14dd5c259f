#pragma once

#include <gio/gio.h>

#include "player/dbus/ovkplayer_dbus_state.h"
#include "player/model/ovkplayer_api.h"

namespace orvik {

// What every bus object of the player works with. The daemon owns the three, and they outlive the objects.
struct ServiceContext {
  GDBusConnection* connection;
  OVKPlayerAPI& player;
  OVKPlayerDBusState& state;
};

}  // namespace orvik

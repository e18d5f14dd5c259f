#pragma once

#include <memory>
#include <string>

#include "sources/bluetooth/bluez_properties.h"
#include "sources/bluetooth/device.h"

namespace orvik::bluetooth {

enum bt_transport_state {
  TRANSPORT_IDLE,
  TRANSPORT_PENDING,
  TRANSPORT_ACTIVE,
  TRANSPORT_PAUSED,
  TRANSPORT_LIMBO
};

// One audio stream of a phone. The daemon only follows its state; the player acquires it and reads the audio.
struct bt_transport {
  std::shared_ptr<const bt_device> device;
  std::string dbus_path;
  SbcElement cconfig{};
  uint16_t volume = kMaxVolume;
  uint16_t delay = 0;
  bt_transport_state state = TRANSPORT_IDLE;
};

// What the transports' changes mean for playback. A transport stays valid until it has been stopped.
class TransportObserver {
 public:
  virtual ~TransportObserver() = default;
  virtual void start_ovplayer(const bt_transport& transport) = 0;
  virtual void pause_ovplayer(const bt_transport& transport) = 0;
  virtual void resume_ovplayer(const bt_transport& transport) = 0;
  virtual void stop_ovplayer(const bt_transport& transport) = 0;
  // Some transport's volume has changed.
  virtual void volume_ovplayer() = 0;
};

// Tells the observer, then stores the state. Nothing leaves TRANSPORT_LIMBO.
void transport_set_state(bt_transport& transport, bt_transport_state state, TransportObserver& observer);
// The same from BlueZ's word for a state.
void transport_set_state(bt_transport& transport, const std::string& state, TransportObserver& observer);

}  // namespace orvik::bluetooth

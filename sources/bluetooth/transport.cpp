/*
 * Translates a transport's state changes into calls on the observer. Words from BlueZ are mapped
 * to states first and then take the same path as states set directly. A change without a matching
 * call, such as pending to active, is only stored.
 */
#include "sources/bluetooth/transport.h"

#include "bus/ovdbus.h"

namespace orvik::bluetooth {

void transport_set_state(bt_transport& transport, bt_transport_state state, TransportObserver& observer) {
  const bt_transport_state from = transport.state;
  ovdbus_log(OVDBUS_INFO, "State transition: %d -> %d\n", from, state);
  if (from == state || from == TRANSPORT_LIMBO) return;

  // Tested first, so that entering limbo stops playback from whatever state came before.
  if (state == TRANSPORT_LIMBO) {
    observer.stop_ovplayer(transport);
  } else if (from == TRANSPORT_IDLE && state == TRANSPORT_PENDING) {
    observer.start_ovplayer(transport);
  } else if (from == TRANSPORT_ACTIVE && (state == TRANSPORT_PAUSED || state == TRANSPORT_IDLE)) {
    observer.pause_ovplayer(transport);
  } else if (from == TRANSPORT_PAUSED && state == TRANSPORT_ACTIVE) {
    observer.resume_ovplayer(transport);
  }
  // Stored last, so the observer still sees the old state during its call.
  transport.state = state;
}

void transport_set_state(bt_transport& transport, const std::string& state, TransportObserver& observer) {
  if (state == "idle") return transport_set_state(transport, TRANSPORT_IDLE, observer);
  if (state == "pending") return transport_set_state(transport, TRANSPORT_PENDING, observer);
  if (state == "active") return transport_set_state(transport, TRANSPORT_ACTIVE, observer);
  // An unknown word leaves the state as it was. Paused and limbo have no word here and are reached
  // only through the other overload.
  ovdbus_log(OVDBUS_ERROR, "Invalid state: %s\n", state.c_str());
}

}  // namespace orvik::bluetooth

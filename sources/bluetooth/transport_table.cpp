/*
 * Keeps one entry per configured transport path and works D-Bus property dictionaries into it.
 * Configure parses a whole dictionary and creates the entry, ApplyChanges edits an entry that
 * exists, and transport_free takes one through limbo before erasing it. State changes go through
 * transport_set_state, which may call the shared observer; volume changes tell the observer
 * directly. Transports of the same phone share one bt_device.
 */
#include "sources/bluetooth/transport_table.h"

#include "bus/ovdbus.h"

namespace orvik::bluetooth {

bool TransportTable::Configure(const std::string& path, GVariant* properties) {
  if (transports_.contains(path)) {
    ovdbus_log(OVDBUS_ERROR, "Transport already configured: %s\n", path.c_str());
    return false;
  }
  const auto configuration = ParseTransportConfiguration(properties);
  if (!configuration) return false;

  // The right side of an assignment is evaluated first, so device_get walks the map before
  // transports_[path] adds an entry whose device is not set yet.
  bt_transport& transport = transports_[path] = {.device = device_get(configuration->device),
                                                 .dbus_path = path,
                                                 .cconfig = configuration->sbc,
                                                 .volume = configuration->volume,
                                                 .delay = configuration->delay};
  ovdbus_log(OVDBUS_INFO, "A2DP Sink (SBC) configured for device %s\n", transport.device->addr().c_str());
  ovdbus_log(OVDBUS_INFO, "Configuration: channels: %u, sampling: %u\n", SbcChannels(transport.cconfig),
             SbcSamplingRate(transport.cconfig));
  observer_.volume_ovplayer();
  // The state comes last because the observer may be handed the transport, whose volume and delay
  // must be filled in by then.
  if (configuration->state) transport_set_state(transport, *configuration->state, observer_);
  return true;
}

void TransportTable::ApplyChanges(const std::string& path, GVariant* properties) {
  const auto found = transports_.find(path);
  if (found == transports_.end()) {
    return ovdbus_log(OVDBUS_ERROR, "Transport not available: %s\n", path.c_str());
  }

  bt_transport& transport = found->second;
  // Parsing stops at the first value of a wrong type, and the changes before it are still applied.
  for (const Property& change : ParseTransportChanges(properties)) {
    if (change.key == Property::Key::kState) {
      transport_set_state(transport, change.text, observer_);
    } else if (change.key == Property::Key::kDelay) {
      transport.delay = change.number;
    } else if (change.key == Property::Key::kVolume) {
      transport.volume = change.number;
      observer_.volume_ovplayer();
    }
  }
}

void TransportTable::transport_free(const std::string& path) {
  const auto found = transports_.find(path);
  if (found == transports_.end()) return;
  ovdbus_log(OVDBUS_INFO, "Freeing transport: %s\n", path.c_str());
  // Limbo comes first, while the entry exists: the observer gets a reference to it that would
  // dangle after the erase.
  transport_set_state(found->second, TRANSPORT_LIMBO, observer_);
  transports_.erase(found);
}

void TransportTable::FreeAll() {
  while (!transports_.empty()) transport_free(transports_.begin()->first);
}

// Two transports with one device path get the same object; the first of them creates it. A device
// lives as long as something holds its pointer.
std::shared_ptr<const bt_device> TransportTable::device_get(const std::string& path) const {
  for (const auto& [transport_path, transport] : transports_) {
    if (transport.device->dbus_path() == path) return transport.device;
  }
  return std::make_shared<bt_device>(connection_, path);
}

}  // namespace orvik::bluetooth

#pragma once

// What the device is, as the platform service and the network interfaces tell it.

#include <cstdint>
#include <optional>
#include <string>

#include "bus/source/bus_session.h"

namespace orvik::spotify {

// What could not be read is empty or 0.
struct DeviceIdentity {
  std::string host_name;
  std::string mac_address;
  std::string model_name;  // The product name, with hyphens for its blanks.
  uint32_t model_id = 0;
  int32_t device_type = 0;
  bool soft_volume = false;  // The volume is the player's and not the amplifier's.
};

// Prints what it reads.
DeviceIdentity ReadDeviceIdentity(const BusSession& bus);

// The hardware address of the first interface that is not loopback.
std::optional<std::string> OsDeviceId();
// "name:address " for each interface that is up and has an IPv4 address.
std::string OsConnectivityStatus();

}  // namespace orvik::spotify

#pragma once

#include <cstdint>
#include <string>

#include "bus/source/bus_session.h"

namespace airplay {

// What the platform service and the player say about the device when the daemon starts.
struct DeviceIdentity {
  // Tries every read, whatever fails on the way. False unless all but the Bluetooth address were answered.
  bool Read(const orvik::BusSession& bus);
  void Log() const;

  // This model has no amplifier volume; the player scales the samples instead.
  bool UsesSoftVolume() const { return model == "ovi-4ra"; }

  // What ties protected files to this device.
  std::string Passphrase() const;

  uint32_t poll_period_ms = 0;
  std::string host_name;
  std::string default_host_name;
  std::string model;
  std::string model_id;
  std::string version;
  std::string bluetooth_address;
  std::string ethernet_mac_address;
  std::string hardware_revision;
  std::string serial_number;
};

// For a name that the platform service does not give.
inline constexpr char kFallbackDeviceName[] = "Orvik";

}  // namespace airplay

#pragma once

#include <optional>
#include <string>

#include "bus/source/bus_session.h"

namespace orvik::roon {

// Who the device is, as the platform tells it. What could not be read is empty, except for the host names.
struct Identity {
  std::string host_name;
  std::string default_host_name;
  std::string model;
  std::string model_id;
  std::string product_name;
  std::string firmware_version;
  std::optional<std::string> mac_address;
  std::string unique_id;
  std::string hardware_revision;
  std::string serial_number;
};

// Logs each failure.
Identity read_identity(const BusSession& bus);

}  // namespace orvik::roon

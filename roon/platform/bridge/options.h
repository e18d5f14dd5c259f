#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "bus/ovdbus.h"

namespace orvik::roon {

struct BridgeOptions {
  OVDBusBusType bus_type = OVDBUS_BUS_TYPE_SYSTEM;
  uint32_t latency_ms = 100;  // of the player's output buffer
};

// The arguments after the program's name. The first error is logged.
std::optional<BridgeOptions> parse_options(std::span<const char* const> arguments);

}  // namespace orvik::roon

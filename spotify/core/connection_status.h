#pragma once

#include <cstdint>

namespace orvik::spotify {

// The state of the access-point connection in one word, the value of CONNECTION_STATE_CHANGED: the kind of
// network in bits 0-7 (0 is none), "connected" in bit 8, the last error in bits 16-31.
using ConnectionStatus = uint32_t;

namespace detail {
inline constexpr ConnectionStatus kConnectivityMask = 0xFF;
inline constexpr ConnectionStatus kConnectedBit = 0x100;
inline constexpr int kErrorShift = 16;
}  // namespace detail

constexpr bool connstat_is_connected(ConnectionStatus word) { return word & detail::kConnectedBit; }
constexpr uint8_t connstat_connectivity(ConnectionStatus word) { return word & detail::kConnectivityMask; }
constexpr int16_t connstat_error(ConnectionStatus word) {
  return static_cast<int16_t>(word >> detail::kErrorShift);
}
constexpr bool connstat_has_connectivity(uint8_t connectivity) { return connectivity != 0; }

constexpr void connstat_set_connected(ConnectionStatus& word, bool connected) {
  word = (word & ~detail::kConnectedBit) | (connected ? detail::kConnectedBit : 0);
}
constexpr void connstat_set_connectivity(ConnectionStatus& word, uint32_t connectivity) {
  word = (word & ~detail::kConnectivityMask) | (connectivity & detail::kConnectivityMask);
}
constexpr void connstat_set_error(ConnectionStatus& word, int error) {
  word = static_cast<uint16_t>(word) | static_cast<uint32_t>(error) << detail::kErrorShift;
}

constexpr bool connstat_became_connected(ConnectionStatus before, ConnectionStatus now) {
  return !connstat_is_connected(before) && connstat_is_connected(now);
}
constexpr bool connstat_became_disconnected(ConnectionStatus before, ConnectionStatus now) {
  return connstat_is_connected(before) && !connstat_is_connected(now);
}
constexpr bool connstat_connectivity_gained(ConnectionStatus before, ConnectionStatus now) {
  return connstat_connectivity(before) == 0 && connstat_connectivity(now) != 0;
}
constexpr bool connstat_connectivity_lost(ConnectionStatus before, ConnectionStatus now) {
  return connstat_connectivity(before) != 0 && connstat_connectivity(now) == 0;
}

void connstat_log(ConnectionStatus word);

}  // namespace orvik::spotify

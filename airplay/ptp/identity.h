#pragma once

// What names clocks and ports, and what decides between them.

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <tuple>

namespace airplay::ptp {

using MacAddress = std::array<uint8_t, 6>;

// The identity's eight bytes read big-endian, so numbers order as the bytes do. Zero is none.
using ClockIdentity = uint64_t;

// The EUI-64 of a MAC address.
constexpr ClockIdentity ClockIdentityOf(const MacAddress& mac) {
  const uint8_t bytes[] = {mac[0], mac[1], mac[2], 0xFF, 0xFE, mac[3], mac[4], mac[5]};
  ClockIdentity identity = 0;
  for (const uint8_t byte : bytes) identity = identity << 8 | byte;
  return identity;
}

struct PortIdentity {
  auto operator<=>(const PortIdentity&) const = default;

  ClockIdentity clockId = 0;
  uint16_t portNumber = 0;
};

struct ClockQuality {
  auto operator<=>(const ClockQuality&) const = default;

  uint8_t clockClass = 0;
  uint8_t accuracy = 0;
  int16_t offsetScaledLogVariance = 0;
};

// A candidate grandmaster. The members stand in the order in which they decide; the smaller value wins.
struct Grandmaster {
  auto operator<=>(const Grandmaster&) const = default;

  uint8_t priority1 = 0;
  ClockQuality quality;
  uint8_t priority2 = 0;
  ClockIdentity identity = 0;
  uint16_t stepsRemoved = 0;
};

// A grandmaster as heard from one port.
struct ClockDataset {
  // IEEE 1588's comparison without its topology rules, as senders do it.
  bool IsBetterThan(const std::optional<ClockDataset>& other) const {
    return !other || std::tie(grandmaster, sender) < std::tie(other->grandmaster, other->sender);
  }

  Grandmaster grandmaster;
  PortIdentity sender;
};

}  // namespace airplay::ptp

#pragma once

#include <span>
#include <vector>

#include "airplay/ptp/link_layer_address.h"
#include "airplay/ptp/messages.h"

namespace airplay::ptp {

inline constexpr uint16_t kEventPort = 319;
inline constexpr uint16_t kGeneralPort = 320;

constexpr uint16_t UdpPortOf(ByteView message) {
  return IsEventMessage(message[0]) ? kEventPort : kGeneralPort;
}

// What a port needs of the outside world.
class PortNetwork {
 public:
  virtual ~PortNetwork() = default;

  virtual LocalTime Now() const = 0;
  virtual MacAddress GetMacAddress() const = 0;
  // In kb/s.
  virtual std::optional<uint32_t> GetLinkSpeed() const = 0;
  // Gives the time at which the message left, or nothing when it did not.
  virtual std::optional<LocalTime> Send(const LinkLayerAddress& destination, ByteView message) = 0;
};

// How long a frame spends in the Ethernet PHY, which the timestamps do not see.
struct PeripheralDelay {
  uint32_t linkSpeed;
  Nanoseconds txDelay;
  Nanoseconds rxDelay;
};

// A port's side of the wire: its unicast peers, and timestamps corrected for the PHY.
class PortLink {
 public:
  explicit PortLink(PortNetwork& network);

  // The same address may be added twice. Each gives the address that it added or removed, if any.
  std::optional<LinkLayerAddress> AddUnicastSendNode(const std::string& text);
  std::optional<LinkLayerAddress> DeleteUnicastSendNode(const std::string& text);
  bool IsPeer(const LinkLayerAddress& address) const;
  std::span<const LinkLayerAddress> peers() const { return unicastSendNodeList_; }

  LocalTime CorrectIngress(LocalTime ingress) const { return ingress - phyDelay_.rxDelay; }

  // To one address, or without one to every peer. Returns the transmit time; a failure is only logged, since
  // the next period tries again.
  LocalTime Send(const Message& message, const std::optional<LinkLayerAddress>& destination = std::nullopt);

 private:
  void DumpUnicastSendNodes() const;

  PortNetwork& network_;
  const PeripheralDelay phyDelay_;
  std::vector<LinkLayerAddress> unicastSendNodeList_;
};

}  // namespace airplay::ptp

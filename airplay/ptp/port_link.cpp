#include "airplay/ptp/port_link.h"

#include "airplay/ptp/log.h"
#include "airplay/ptp/message_log.h"

namespace airplay::ptp {
namespace {

using namespace std::chrono_literals;

constexpr PeripheralDelay kEtherPhyDelays[] = {{1'000'000, 184ns, 382ns}, {100'000, 1044ns, 2133ns}};

PeripheralDelay PhyDelayAt(std::optional<uint32_t> linkSpeed) {
  for (const PeripheralDelay& delay : kEtherPhyDelays) {
    if (delay.linkSpeed == linkSpeed) return delay;
  }
  return {};
}

}  // namespace

PortLink::PortLink(PortNetwork& network) : network_(network), phyDelay_(PhyDelayAt(network.GetLinkSpeed())) {}

std::optional<LinkLayerAddress> PortLink::AddUnicastSendNode(const std::string& text) {
  const auto address = LinkLayerAddress::Parse(text);
  if (!address) return std::nullopt;
  unicastSendNodeList_.push_back(*address);
  PTP_LOG(INFO, "Node %s added to the list of unicast nodes", text);
  DumpUnicastSendNodes();
  return address;
}

std::optional<LinkLayerAddress> PortLink::DeleteUnicastSendNode(const std::string& text) {
  const auto node =
      std::find(unicastSendNodeList_.begin(), unicastSendNodeList_.end(), LinkLayerAddress::Parse(text));
  if (node == unicastSendNodeList_.end()) return std::nullopt;
  const LinkLayerAddress removed = *node;
  unicastSendNodeList_.erase(node);
  PTP_LOG(INFO, "Node %s removed from the list of unicast nodes", text);
  DumpUnicastSendNodes();
  return removed;
}

void PortLink::DumpUnicastSendNodes() const {
  for (const LinkLayerAddress& node : unicastSendNodeList_)
    PTP_LOG(VERBOSE, "UnicastSendNode: %s", node.String());
}

bool PortLink::IsPeer(const LinkLayerAddress& address) const {
  return std::ranges::find(unicastSendNodeList_, address) != unicastSendNodeList_.end();
}

LocalTime PortLink::Send(const Message& message, const std::optional<LinkLayerAddress>& destination) {
  MessageBuffer buffer;
  const ByteView bytes = Serialize(message, buffer);
  const auto addresses =
      destination ? std::span(&*destination, 1) : std::span<const LinkLayerAddress>(unicastSendNodeList_);

  LocalTime transmitted = network_.Now();
  bool allSent = true;
  for (const LinkLayerAddress& address : addresses) {
    PTP_LOG(VERBOSE, "Sending PTP packet to address: %s, port:%d", address.String(), UdpPortOf(bytes));
    const auto sent = network_.Send(address, bytes);
    transmitted = sent.value_or(transmitted);
    allSent = allSent && sent;
  }
  if (allSent) {
    transmitted += phyDelay_.txDelay;
  } else {
    PTP_LOG(ERROR, "ptpNetPortSend() failed");
  }
  LogSent(message, transmitted, destination);
  return transmitted;
}

}  // namespace airplay::ptp

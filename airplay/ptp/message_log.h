#pragma once

// The log lines about single messages.

#include "airplay/ptp/link_layer_address.h"
#include "airplay/ptp/messages.h"

namespace airplay::ptp {

// No destination stands for all peers.
void LogSent(const Message& message, LocalTime time, const std::optional<LinkLayerAddress>& destination);
void LogReceived(const Message& message, LocalTime ingress, const LinkLayerAddress& source);
// Why a datagram with this header did not parse.
void LogUnusable(const MsgCommon& header, size_t length, LocalTime ingress, const LinkLayerAddress& source);
void LogAnnounce(const MsgCommon& header, const MsgAnnounce& announce);

}  // namespace airplay::ptp

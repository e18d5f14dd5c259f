#pragma once

// The PTP stack's entry points. An instance is named by a number of the caller's choice; one that is not
// running ignores peers and has no master. Any thread may call.

#include <cstdint>
#include <string>

#include "airplay/ptp/time_data.h"

namespace airplay::ptp {

// Stops what the instance ran before. All instances use the interface that the first one named.
// False when the sockets cannot be opened or bound.
bool ptpStart(const std::string& interfaceName, uint64_t instanceId, uint8_t priority1, uint8_t priority2);
void ptpStop(uint64_t instanceId);

// It neither allocates nor waits for a start, a stop or the network.
PtpTimeData ptpRefresh(uint64_t instanceId);

// `host` is a numeric address without port or scope.
void ptpAddPeer(uint64_t instanceId, const std::string& host);
void ptpRemovePeer(uint64_t instanceId, const std::string& host);

// Starts an instance of default priority with one peer.
bool ptpTest(uint64_t instanceId, const std::string& interfaceName, const std::string& host);

constexpr const char* ptpVersion() { return "AirPlay;2.0.7"; }

}  // namespace airplay::ptp

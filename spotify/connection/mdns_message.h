#pragma once

// The DNS messages of the device's one service: which records a query asks for, and the packet that gives
// them.

#include <cstdint>
#include <string>

#include "spotify/core/fixed_vector.h"
#include "spotify/core/sp_platform.h"
#include "utility/bytes.h"

namespace orvik::spotify {

enum class MdnsRecord { kServicesPtr, kServicePtr, kSrv, kTxt, kA };
using MdnsRecords = FixedVector<MdnsRecord, 10>;

// What is announced. The name is one label, that of both the instance and the host.
struct MdnsService {
  std::string name;
  std::string cpath;
  uint16_t port = 0;
  uint32_t ttl_s = 0;
};

// The content of a response.
struct MdnsResponse {
  MdnsRecords answers;
  MdnsRecords additionals;
  bool unicast = false;
};

// No answers when the datagram is no query or asks for nothing of ours. A malformed question ends the
// reading; those before it are still answered.
MdnsResponse AnswerMdnsQuery(ByteView datagram, std::string_view name);
// The response that gives `answers`, with the additional records that go with them.
MdnsResponse MdnsResponseFor(const MdnsRecords& answers);
MdnsResponse MdnsAnnouncement();

// Writes as many whole records as fit into `buffer`.
ByteView WriteMdnsResponse(const MdnsResponse& response, const MdnsService& service,
                           const SpSocketAddress& interface_address, MutableByteView buffer);

}  // namespace orvik::spotify

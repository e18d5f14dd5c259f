#pragma once

// The packets of the access-point protocol: a command byte, a 16-bit length and the payload, encrypted as
// one stream, then a MAC.

#include <cstddef>
#include <cstdint>

#include "spotify/core/util_bytes.h"

namespace orvik::spotify {

enum ApPacketType : uint8_t {
  PKT_PING = 4,
  PKT_STREAM_REQUEST = 8,
  PKT_CHANNEL_DATA = 9,
  PKT_CHANNEL_ERROR = 10,
  PKT_CHANNEL_RELEASE = 11,
  PKT_SERVER_DISCONNECT = 65,
  PKT_LOG_TEXT = 72,
  PKT_KEEP_ALIVE = 73,
  PKT_KEEP_ALIVE_ACK = 74,
  PKT_PRODUCT_STATE = 80,
  PKT_AP_READY = 105,
  PKT_LOGIN = 171,
  PKT_AP_WELCOME = 172,
  PKT_AUTH_FAILURE = 173,
  PKT_HERMES_REQUEST = 178,
  PKT_HERMES_SUB = 179,
  PKT_HERMES_UNSUB = 180,
  PKT_HERMES_PUSH = 181,
  PKT_HERMES_REPLY = 182,
};

inline constexpr size_t kApHeaderSize = 3;
inline constexpr size_t kApMacSize = 4;
inline constexpr size_t kApPacketOverhead = kApHeaderSize + kApMacSize;

// A received packet, decrypted and checked. The payload lies in the receive buffer until the next read.
struct ApPacket {
  ApPacketType type{};
  ByteView payload;
};

}  // namespace orvik::spotify

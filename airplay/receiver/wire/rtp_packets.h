#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>

#include "airplay/support/base/status.h"

// The packets of the audio, control and timing sockets. Times called NTP are 32.32 seconds since 1900.

namespace airplay {

inline constexpr size_t kRTPHeaderSize = 12;
inline constexpr size_t kRTCPHeaderSize = 4;

struct RTPHeader {
  uint32_t seq = 0;  // 24 bits; only a buffered stream uses the upper eight.
  uint32_t ts = 0;
};

std::optional<RTPHeader> ParseRTPHeader(std::span<const uint8_t> packet);

// The sender's answer to a timing request.
struct RTCPTimeSyncPacket {
  uint64_t ntpOriginate = 0;
  uint64_t ntpReceive = 0;
  uint64_t ntpTransmit = 0;
};

// Ties the stream's RTP time to the sender's NTP-style clock.
struct RTCPTimeAnnouncePacket {
  bool marker = false;  // The timeline jumps, as after a seek.
  uint32_t rtpTime = 0;
  uint64_t ntpTime = 0;
  uint32_t rtpApply = 0;  // The first packet that a jump applies to.
};

// Ties the stream's RTP time to a PTP grandmaster.
struct RTCP_PTPTimeAnnouncePacket {
  uint32_t rtpTime = 0;
  uint64_t ptpNanos = 0;
  uint32_t rtpApply = 0;
  uint64_t grandmasterID = 0;
};

struct RTCPRetransmitResponsePacket {
  std::span<const uint8_t> rtpPacket;
};

// The sender no longer has the packets up to `seq`.
struct RTCPFutileRetransmitResponsePacket {
  uint16_t seq = 0;
};

// kSizeErr, kVersionErr or kUnsupportedErr.
struct RTCPRefusal {
  OSStatus status = kNoErr;
};

using RTCPPacket =
    std::variant<RTCPRefusal, RTCPTimeSyncPacket, RTCPTimeAnnouncePacket, RTCP_PTPTimeAnnouncePacket,
                 RTCPRetransmitResponsePacket, RTCPFutileRetransmitResponsePacket>;

RTCPPacket ParseRTCPPacket(std::span<const uint8_t> datagram);

std::array<uint8_t, 8> MakeRetransmitRequest(uint16_t seq);
std::array<uint8_t, 32> MakeTimeSyncRequest(uint64_t ntpTransmit);

}  // namespace airplay

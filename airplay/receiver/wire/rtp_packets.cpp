#include "airplay/receiver/wire/rtp_packets.h"

#include "utility/bytes.h"

namespace airplay {
namespace {

enum RTCPType : uint8_t {
  kRTCPTypeTimeSyncRequest = 210,
  kRTCPTypeTimeSyncResponse = 211,
  kRTCPTypeTimeAnnounce = 212,
  kRTCPTypeRetransmitRequest = 213,
  kRTCPTypeRetransmitResponse = 214,
  kRTCPTypePTPTimeAnnounce = 215,
};

constexpr uint8_t kVersionMask = 0xC0;
constexpr uint8_t kVersion2 = 0x80;
constexpr uint8_t kMarkerBit = 0x10;
constexpr size_t kFutileBodySize = 4;

void WriteHeader(orvik::ByteWriter& writer, RTCPType type, size_t packetSize) {
  writer.U8(kVersion2);
  writer.U8(type);
  writer.Big<uint16_t>(static_cast<uint16_t>(packetSize / 4 - 1));
}

RTCPPacket ParseBody(uint8_t firstByte, uint8_t type, orvik::ByteReader& body) {
  switch (type) {
    case kRTCPTypeTimeSyncResponse:
      body.Skip(sizeof(uint32_t));  // An RTP time that nothing uses.
      return RTCPTimeSyncPacket{body.Big<uint64_t>(), body.Big<uint64_t>(), body.Big<uint64_t>()};
    case kRTCPTypeTimeAnnounce:
      return RTCPTimeAnnouncePacket{(firstByte & kMarkerBit) != 0, body.Big<uint32_t>(), body.Big<uint64_t>(),
                                    body.Big<uint32_t>()};
    case kRTCPTypePTPTimeAnnounce:
      return RTCP_PTPTimeAnnouncePacket{body.Big<uint32_t>(), body.Big<uint64_t>(), body.Big<uint32_t>(),
                                        body.Big<uint64_t>()};
    case kRTCPTypeRetransmitResponse:
      if (body.remaining() == kFutileBodySize) {
        return RTCPFutileRetransmitResponsePacket{body.Big<uint16_t>()};
      }
      if (body.remaining() < kRTPHeaderSize) return RTCPRefusal{kSizeErr};
      return RTCPRetransmitResponsePacket{body.rest()};
    default:
      return RTCPRefusal{kUnsupportedErr};
  }
}

}  // namespace

std::optional<RTPHeader> ParseRTPHeader(std::span<const uint8_t> packet) {
  if (packet.size() < kRTPHeaderSize) return std::nullopt;
  orvik::ByteReader reader(packet);
  reader.Skip(1);
  return RTPHeader{reader.Big<uint32_t, 3>(), reader.Big<uint32_t>()};
}

RTCPPacket ParseRTCPPacket(std::span<const uint8_t> datagram) {
  orvik::ByteReader reader(datagram);
  const uint8_t firstByte = reader.U8();
  const uint8_t type = reader.U8();
  reader.Skip(sizeof(uint16_t));  // Senders put a length or a counter here; the datagram's size decides.
  if (!reader.ok()) return RTCPRefusal{kSizeErr};
  if ((firstByte & kVersionMask) != kVersion2) return RTCPRefusal{kVersionErr};
  const RTCPPacket packet = ParseBody(firstByte, type, reader);
  return reader.ok() ? packet : RTCPRefusal{kSizeErr};
}

std::array<uint8_t, 8> MakeRetransmitRequest(uint16_t seq) {
  std::array<uint8_t, 8> packet{};
  orvik::ByteWriter writer(packet);
  WriteHeader(writer, kRTCPTypeRetransmitRequest, packet.size());
  writer.Big<uint16_t>(seq);
  writer.Big<uint16_t>(1);  // How many packets.
  return packet;
}

std::array<uint8_t, 32> MakeTimeSyncRequest(uint64_t ntpTransmit) {
  std::array<uint8_t, 32> packet{};
  orvik::ByteWriter writer(packet);
  WriteHeader(writer, kRTCPTypeTimeSyncRequest, packet.size());
  writer.Zeros(sizeof(uint32_t) + 2 * sizeof(uint64_t));  // RTP, originate and receive time.
  writer.Big<uint64_t>(ntpTransmit);
  return packet;
}

}  // namespace airplay

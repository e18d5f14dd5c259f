#include "airplay/ptp/messages.h"

#include <utility>

namespace airplay::ptp {
namespace {

using orvik::ByteReader;
using orvik::ByteWriter;

// In the order of MessageBody's alternatives.
constexpr MessageKind kKinds[] = {
    {PTP_SYNC_MESSAGE, 0, 44, "Sync", "Sync", "Sync", "PTP_SYNC"},
    {PTP_DELAY_REQ_MESSAGE, 1, 44, "DelayRequest", "Delay Req", "DelayReq", "PTP_DELAY_REQ"},
    {PTP_FOLLOWUP_MESSAGE, 2, 76, "FollowUp", "Follow Up", "FollowUp", "PTP_FOLLOWUP"},
    {PTP_DELAY_RESP_MESSAGE, 3, 54, "DelayResponse", "Delay Resp", "Delay Response", "PTP_DELAY_RESP"},
    {PTP_ANNC_MESSAGE, 5, 64, "Announce", "Announce", "Announce", "PTP_ANNC"},
    {PTP_SIGNALLING_MESSAGE, 5, 60, "Signalling", "Signalling", "Signalling", "PTP_SIGNALLING"},
};
const MessageBody kBlankBodies[] = {MsgSync{},      MsgDelayReq{}, MsgFollowUp{},
                                    MsgDelayResp{}, MsgAnnounce{}, MsgSignalling{}};

constexpr size_t kLengthOffset = 2;
constexpr uint16_t kPathTraceTlv = 8;
constexpr uint16_t kOrganizationExtensionTlv = 3;
constexpr uint32_t kIeee802Organization = 0x0080C2;
constexpr uint8_t kSignallingTlvFlags = 3;

// The two directions of one layout. Fixed fields are written as given and not checked when read.
struct Decoder {
  template <size_t Width, typename T>
  void Field(T& value) {
    value = reader.Big<T, Width>();
  }
  template <size_t Width>
  void Fixed(uint64_t) {
    reader.Skip(Width);
  }
  ByteReader reader;
};

struct Encoder {
  template <size_t Width, typename T>
  void Field(T& value) {
    writer.Big<T, Width>(value);
  }
  template <size_t Width>
  void Fixed(uint64_t value) {
    writer.Big<uint64_t, Width>(value);
  }
  ByteWriter writer;
};

template <typename... Values>
void Fields(auto& codec, Values&... values) {
  (codec.template Field<sizeof(Values)>(values), ...);
}

template <size_t Width>
void Fixed(auto& codec, uint64_t value = 0) {
  codec.template Fixed<Width>(value);
}

void Layout(auto& codec, Timestamp& time) {
  codec.template Field<6>(time.seconds);
  Fields(codec, time.nanoseconds);
}

void Layout(auto& codec, PortIdentity& port) { Fields(codec, port.clockId, port.portNumber); }

void Layout(auto& codec, MsgCommon& header) {
  Fields(codec, header.transportAndType, header.version, header.messageLength, header.domainNumber);
  Fixed<1>(codec);
  Fields(codec, header.flags, header.correctionField);
  Fixed<4>(codec);
  Layout(codec, header.sourcePortIdentity);
  Fields(codec, header.sequenceId, header.control, header.logMeanMsgInterval);
}

void OrganizationTlvHeader(auto& codec, uint16_t length, uint32_t subType) {
  Fixed<2>(codec, kOrganizationExtensionTlv);
  Fixed<2>(codec, length);
  Fixed<3>(codec, kIeee802Organization);
  Fixed<3>(codec, subType);
}

void PathTrace(Encoder& codec, MsgAnnounce& announce) {
  Fixed<2>(codec, kPathTraceTlv);
  Fixed<2>(codec, announce.pathTrace.size() * sizeof(ClockIdentity));
  for (size_t i = 0; i < announce.pathTrace.size(); ++i) Fixed<8>(codec, announce.pathTrace[i]);
}

void PathTrace(Decoder& codec, MsgAnnounce& announce) {
  ByteReader tlv(codec.reader.rest());
  if (tlv.Big<uint16_t>() != kPathTraceTlv) return;
  const size_t length = tlv.Big<uint16_t>();
  for (size_t count = std::min(length, tlv.remaining()) / sizeof(ClockIdentity); count > 0; --count) {
    announce.pathTrace.Add(tlv.Big<ClockIdentity>());
  }
}

void Layout(auto& codec, MsgSync& sync) { Layout(codec, sync.originTimestamp); }

void Layout(auto& codec, MsgDelayReq& request) { Layout(codec, request.originTimestamp); }

void Layout(auto& codec, MsgFollowUp& followUp) {
  FollowUpTlv& tlv = followUp.tlv;
  ScaledNs& phase = tlv.scaledLastGmPhaseChange;
  Layout(codec, followUp.preciseOriginTimestamp);
  OrganizationTlvHeader(codec, 28, 1);
  Fields(codec, tlv.cumulativeScaledRateOffset, tlv.gmTimeBaseIndicator);
  Fields(codec, phase.nanosecondsMsb, phase.nanosecondsLsb, phase.fractionalNs, tlv.scaledLastGmFreqChange);
}

void Layout(auto& codec, MsgDelayResp& response) {
  Layout(codec, response.receiveTimestamp);
  Layout(codec, response.requestingPortIdentity);
}

void Layout(auto& codec, MsgAnnounce& announce) {
  Grandmaster& master = announce.grandmaster;
  Timestamp unusedOrigin;
  Layout(codec, unusedOrigin);
  Fields(codec, announce.currentUtcOffset);
  Fixed<1>(codec);
  Fields(codec, master.priority1, master.quality.clockClass, master.quality.accuracy,
         master.quality.offsetScaledLogVariance, master.priority2, master.identity, master.stepsRemoved,
         announce.timeSource);
  PathTrace(codec, announce);
}

void Layout(auto& codec, MsgSignalling& signalling) {
  PortIdentity unusedTarget;
  Layout(codec, unusedTarget);
  OrganizationTlvHeader(codec, 12, 2);
  Fields(codec, signalling.linkDelayInterval, signalling.timeSyncInterval, signalling.announceInterval);
  Fixed<1>(codec, kSignallingTlvFlags);
  Fixed<2>(codec);
}

void Layout(auto& codec, Message& message) {
  Layout(codec, message.header);
  std::visit([&](auto& body) { Layout(codec, body); }, message.body);
}

}  // namespace

const MessageKind& KindOf(const MessageBody& body) { return kKinds[body.index()]; }

const MessageKind* KindOf(MessageType type) {
  const auto* kind = std::ranges::find(kKinds, type, &MessageKind::type);
  return kind == std::end(kKinds) ? nullptr : kind;
}

std::optional<MsgCommon> ParseHeader(ByteView datagram) {
  Decoder decoder{ByteReader(datagram)};
  MsgCommon header;
  Layout(decoder, header);
  return decoder.reader.ok() ? std::optional(header) : std::nullopt;
}

std::optional<Message> ParseMessage(ByteView datagram) {
  const auto header = ParseHeader(datagram);
  const MessageKind* kind = header ? KindOf(header->messageType()) : nullptr;
  if (!kind) return std::nullopt;
  Decoder decoder{ByteReader(datagram)};
  Message message{.body = kBlankBodies[kind - kKinds]};
  Layout(decoder, message);
  return decoder.reader.ok() ? std::optional(message) : std::nullopt;
}

ByteView Serialize(Message message, MessageBuffer& buffer) {
  const MessageKind& kind = KindOf(message.body);
  message.header.transportAndType = kTransportSpecific << 4 | kind.type;
  message.header.control = kind.control;
  Encoder encoder{ByteWriter(buffer)};
  Layout(encoder, message);
  orvik::StoreBig<uint16_t>(&buffer[kLengthOffset], encoder.writer.size());
  return encoder.writer.written();
}

}  // namespace airplay::ptp

#pragma once

// The IEEE 1588-2008 messages of the stack, with the two IEEE 802.1AS TLVs that they carry.

#include <optional>
#include <variant>

#include "airplay/ptp/history.h"
#include "airplay/ptp/identity.h"
#include "airplay/ptp/timestamp.h"
#include "airplay/support/base/bytes.h"

namespace airplay::ptp {

// Longer datagrams are cut to this on reception.
inline constexpr size_t kMaxMessageSize = 128;
using MessageBuffer = std::array<uint8_t, kMaxMessageSize>;

// Senders accept no other value, and neither does the stack.
inline constexpr uint8_t kTransportSpecific = 1;

enum MessageType : uint8_t {
  PTP_SYNC_MESSAGE = 0,
  PTP_DELAY_REQ_MESSAGE = 1,
  PTP_FOLLOWUP_MESSAGE = 8,
  PTP_DELAY_RESP_MESSAGE = 9,
  PTP_ANNC_MESSAGE = 11,
  PTP_SIGNALLING_MESSAGE = 12,
  PTP_MANAGEMENT_MESSAGE = 13,
};

// Event messages are timestamped, and have a UDP port of their own. Takes a type or a message's first byte.
constexpr bool IsEventMessage(uint8_t type) { return (type & 0x08) == 0; }

struct MsgCommon {
  static constexpr size_t kSize = 34;
  static constexpr int64_t kCorrectionScale = 1 << 16;
  static constexpr uint16_t kTwoStepAndUnicast = 0x0600;

  MessageType messageType() const { return MessageType(transportAndType & 0x0F); }
  uint8_t transportSpecific() const { return transportAndType >> 4; }
  int64_t correctionNanoseconds() const { return correctionField / kCorrectionScale; }

  // Serialize fills in the type, the length and the control field.
  uint8_t transportAndType = 0;
  uint8_t version = 2;
  uint16_t messageLength = 0;
  uint8_t domainNumber = 0;
  uint16_t flags = kTwoStepAndUnicast;
  int64_t correctionField = 0;
  PortIdentity sourcePortIdentity;
  uint16_t sequenceId = 0;
  uint8_t control = 0;
  int8_t logMeanMsgInterval = 0;
};

struct ScaledNs {
  uint16_t nanosecondsMsb = 0;
  uint64_t nanosecondsLsb = 0;
  uint16_t fractionalNs = 0;
};

struct FollowUpTlv {
  int32_t cumulativeScaledRateOffset = 0;
  uint16_t gmTimeBaseIndicator = 0;
  ScaledNs scaledLastGmPhaseChange;
  int32_t scaledLastGmFreqChange = 0;
};

struct MsgSync {
  Timestamp originTimestamp;
};

struct MsgDelayReq {
  Timestamp originTimestamp;
};

struct MsgFollowUp {
  Timestamp preciseOriginTimestamp;
  FollowUpTlv tlv;
};

struct MsgDelayResp {
  Timestamp receiveTimestamp;
  PortIdentity requestingPortIdentity;
};

struct MsgAnnounce {
  int16_t currentUtcOffset = 0;
  Grandmaster grandmaster;
  uint8_t timeSource = 0;
  History<ClockIdentity, 7> pathTrace;  // all that kMaxMessageSize has room for
};

struct MsgSignalling {
  int8_t linkDelayInterval = 0;
  int8_t timeSyncInterval = 0;
  int8_t announceInterval = 0;
};

using MessageBody = std::variant<MsgSync, MsgDelayReq, MsgFollowUp, MsgDelayResp, MsgAnnounce, MsgSignalling>;

struct Message {
  MsgCommon header;
  MessageBody body;
};

// What is fixed for each kind of message, and what the log calls it.
struct MessageKind {
  MessageType type;
  uint8_t control;
  uint8_t minimumLength;
  const char* nameWhenShort;
  const char* nameWhenReceived;
  const char* nameWhenSent;
  const char* nameInDump;
};

const MessageKind& KindOf(const MessageBody& body);
// Null for the types that the stack does not speak.
const MessageKind* KindOf(MessageType type);

std::optional<MsgCommon> ParseHeader(ByteView datagram);
// Nothing for an unsupported type or a datagram too short for its type.
std::optional<Message> ParseMessage(ByteView datagram);

ByteView Serialize(Message message, MessageBuffer& buffer);

}  // namespace airplay::ptp

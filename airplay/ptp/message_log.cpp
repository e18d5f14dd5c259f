#include "airplay/ptp/message_log.h"

#include "airplay/ptp/log.h"
#include "utility/overloaded.h"

namespace airplay::ptp {
namespace {

void LogFrame() { PTP_LOG(DEBUG, "=================================================================="); }

void LogArrival(const char* name, const MsgCommon& header, LocalTime ingress,
                const LinkLayerAddress& source) {
  PTP_LOG(STATUS, "Received %s message (seq = %d, ingress time = %lf s, clk = %016llx (%d)) from %s", name,
          header.sequenceId, Timestamp::Of(ingress).ToSeconds(), header.sourcePortIdentity.clockId,
          header.sourcePortIdentity.portNumber, source.String());
}

void LogReceivedBody(const Message& message) {
  const int64_t correction = message.header.correctionField;
  const orvik::Overloaded log{
      [&](const MsgSync& sync) {
        PTP_LOG(VERBOSE, "Received sync  originTimestamp: %lf s", sync.originTimestamp.ToSeconds());
        PTP_LOG(VERBOSE, "Received sync  correctionField: %d", correction);
      },
      [&](const MsgFollowUp& followUp) {
        PTP_LOG(VERBOSE, "Received Follow Up  preciseOriginTimestamp: %lf s",
                followUp.preciseOriginTimestamp.ToSeconds());
        PTP_LOG(VERBOSE, "Received Follow Up  correctionField       : %d", correction);
      },
      [&](const MsgDelayResp& response) {
        PTP_LOG(VERBOSE, "requestReceiptTimestamp\t: %lf s", response.receiveTimestamp.ToSeconds());
        PTP_LOG(VERBOSE, "correctionField\t: %lld", correction);
      },
      [](const auto&) {},
  };
  std::visit(log, message.body);
}

void DumpHeader(const Message& message) {
  const MsgCommon& header = message.header;
  PTP_LOG(VERBOSE, "message type\t\t: %d [%s]", header.messageType(), KindOf(message.body).nameInDump);
  PTP_LOG(VERBOSE, "transport specific\t: %d", header.transportSpecific());
  PTP_LOG(VERBOSE, "version\t\t\t: %d", header.version);
  PTP_LOG(VERBOSE, "length\t\t\t: %d", header.messageLength);
  PTP_LOG(VERBOSE, "domain\t\t\t: %d", header.domainNumber);
  PTP_LOG(VERBOSE, "flags\t\t\t: %04x", header.flags);
  PTP_LOG(VERBOSE, "correction\t\t: %lld", header.correctionField);
  PTP_LOG(VERBOSE, "source port\t\t: %016llx (%d)", header.sourcePortIdentity.clockId,
          header.sourcePortIdentity.portNumber);
  PTP_LOG(VERBOSE, "sequence id\t\t: %d", header.sequenceId);
  PTP_LOG(VERBOSE, "control\t\t\t: %d", header.control);
  PTP_LOG(VERBOSE, "log interval\t\t: %d", header.logMeanMsgInterval);
}

}  // namespace

void LogSent(const Message& message, LocalTime time, const std::optional<LinkLayerAddress>& destination) {
  if (const auto* followUp = std::get_if<MsgFollowUp>(&message.body)) {
    PTP_LOG(VERBOSE, "Follow-Up Time: %lf s", followUp->preciseOriginTimestamp.ToSeconds());
  } else if (const auto* response = std::get_if<MsgDelayResp>(&message.body)) {
    PTP_LOG(VERBOSE, "requestingPortIdentity   : %016llx", response->requestingPortIdentity.clockId);
    PTP_LOG(VERBOSE, "sourcePortIdentity       : %016llx", message.header.sourcePortIdentity.clockId);
    PTP_LOG(VERBOSE, "request receipt timestamp: %lf s", response->receiveTimestamp.ToSeconds());
  }
  LogFrame();
  PTP_LOG(STATUS, "Sent %s message (seq = %d, tx time = %lf s) to %s", KindOf(message.body).nameWhenSent,
          message.header.sequenceId, Timestamp::Of(time).ToSeconds(),
          destination ? destination->String() : "all addresses");
  LogFrame();
}

void LogReceived(const Message& message, LocalTime ingress, const LinkLayerAddress& source) {
  LogFrame();
  LogArrival(KindOf(message.body).nameWhenReceived, message.header, ingress, source);
  LogFrame();
  LogReceivedBody(message);
  DumpHeader(message);
}

void LogUnusable(const MsgCommon& header, size_t length, LocalTime ingress, const LinkLayerAddress& source) {
  if (const MessageKind* kind = KindOf(header.messageType())) {
    PTP_LOG(ERROR, "%s message length is invalid (%d instead of %d)", kind->nameWhenShort, length,
            kind->minimumLength);
  } else {
    LogArrival("unsupported", header, ingress, source);
  }
}

void LogAnnounce(const MsgCommon& header, const MsgAnnounce& announce) {
  const Grandmaster& master = announce.grandmaster;
  PTP_LOG(VERBOSE, "----ANNOUNCE----");
  PTP_LOG(VERBOSE, "source\t\t: %016llx (%d)", header.sourcePortIdentity.clockId,
          header.sourcePortIdentity.portNumber);
  PTP_LOG(VERBOSE, "grandmaster\t: %016llx, %d steps removed", master.identity, master.stepsRemoved);
  PTP_LOG(VERBOSE, "priorities\t: %d, %d", master.priority1, master.priority2);
  PTP_LOG(VERBOSE, "quality\t\t: class %d, accuracy %#x, variance %d", master.quality.clockClass,
          master.quality.accuracy, master.quality.offsetScaledLogVariance);
  PTP_LOG(VERBOSE, "time source\t: %#x, UTC offset %d", announce.timeSource, announce.currentUtcOffset);
  for (size_t i = 0; i < announce.pathTrace.size(); ++i)
    PTP_LOG(VERBOSE, "path trace\t: %016llx", announce.pathTrace[i]);
}

}  // namespace airplay::ptp

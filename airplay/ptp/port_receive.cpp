// NetworkPort: what each received message does.

#include "airplay/ptp/log.h"
#include "airplay/ptp/message_log.h"
#include "airplay/ptp/network_port.h"

namespace airplay::ptp {
namespace {

constexpr uint16_t kMaxStepsRemoved = 254;

}  // namespace

void NetworkPort::ProcessMessage(const LinkLayerAddress& source, ByteView datagram, LocalTime ingress) {
  if (!link_.IsPeer(source)) {
    PTP_LOG(VERBOSE, "Received message from unknown address: %s, discarding", source.String());
    return;
  }
  const auto header = ParseHeader(datagram);
  if (!header) return;
  if (header->transportSpecific() != kTransportSpecific) {
    PTP_LOG(EXCEPTION, "Received message with unsupported transportSpecific type=%d",
            header->transportSpecific());
    return;
  }
  if (ShouldIgnoreIncomingPTPMessage(*header)) return;

  ingress = link_.CorrectIngress(ingress);
  const auto message = ParseMessage(datagram);
  if (!message) return LogUnusable(*header, datagram.size(), ingress, source);
  LogReceived(*message, ingress, source);

  const PortIdentity& sender = header->sourcePortIdentity;
  if (portIdentityAddrList_.Learn(sender, source, network_.Now())) {
    PTP_LOG(VERBOSE, "Added msg port %d, remote address: %s", sender.portNumber, source.String());
  }
  const Received received{*header, ingress, sender == portIdentity_};
  std::visit([&](const auto& body) { Process(received, body); }, message->body);
}

bool NetworkPort::ShouldIgnoreIncomingPTPMessage(const MsgCommon& header) const {
  const PortIdentity& sender = header.sourcePortIdentity;
  const ClockIdentity grandmaster = clock_.grandmasterIdentity();
  if (header.messageType() == PTP_ANNC_MESSAGE || portState_ != ePortStateSlave ||
      sender.clockId == grandmaster || foreignMasters_.Relays(sender, grandmaster)) {
    return false;
  }
  PTP_LOG(STATUS,
          "Received message with unexpected clock identity (%016llx) instead of expected identity (%016llx), "
          "ignoring!",
          sender.clockId, grandmaster);
  return true;
}

void NetworkPort::Process(const Received& received, const MsgSync&) {
  PTP_LOG(VERBOSE, "PTPMessageSync::processMessage   state:%d", portState_);
  if (portState_ == ePortStateInit || received.fromSelf) return;
  const MsgCommon& header = received.header;
  if (exchanges_.HasSync(header))
    return PTP_LOG(DEBUG, "Repeated Sync message #%d received, ignoring...", header.sequenceId);

  exchanges_.AddSync(header, received.ingress);
  PTP_LOG(DEBUG, "New SYNC sequence id: %d", header.sequenceId);
  if (exchanges_.HasFollowUp(header)) {
    PTP_LOG(DEBUG, "ptpMsgSyncProcess: Handling Sync-Followup inversion");
    SendDelayRequest(header);
  }
}

void NetworkPort::Process(const Received& received, const MsgFollowUp& followUp) {
  const MsgCommon& header = received.header;
  const PortIdentity& sender = header.sourcePortIdentity;
  exchanges_.AddFollowUp(header, followUp);
  if (received.fromSelf) return PTP_LOG(VERBOSE, "Received Follow Up from self...ignoring it.");

  PTP_LOG(VERBOSE, "Processing a follow-up message");
  PTP_LOG(VERBOSE, "Followup clock id:%016llx (%d)", sender.clockId, sender.portNumber);
  StopTimer(evSyncReceiptTimeout);
  if (exchanges_.HasSync(header)) {
    PTP_LOG(DEBUG, "Received matching Follow Up packet (%d)", header.sequenceId);
    SendDelayRequest(header);
  } else {
    PTP_LOG(WARNING,
            "%s: Received Follow Up that doesn't match the Sync message (FUP clock id: %016llx (%d))",
            "ptpMsgFollowUpProcess", sender.clockId, sender.portNumber);
  }
}

void NetworkPort::SendDelayRequest(const MsgCommon& followUp) {
  if (portState_ != ePortStateSlave) return;
  const auto master = portIdentityAddrList_.Find(followUp.sourcePortIdentity);
  if (!master) return;
  const Message request{NewHeader(++delayReqSequenceId_), MsgDelayReq{Timestamp::Of(network_.Now())}};
  const LocalTime transmitted = link_.Send(request, *master);
  exchanges_.AddDelayReq(request.header.sequenceId, followUp.sequenceId, transmitted);
}

void NetworkPort::Process(const Received& received, const MsgDelayReq&) {
  if (received.fromSelf || portState_ != ePortStateMaster) return;
  const PortIdentity& requester = received.header.sourcePortIdentity;
  const auto address = portIdentityAddrList_.Find(requester);
  if (!address) return;
  MsgCommon header = NewHeader(received.header.sequenceId);
  header.correctionField = CorrectionSince(received.ingress);
  link_.Send({header, MsgDelayResp{Timestamp::Of(received.ingress), requester}}, *address);
}

void NetworkPort::Process(const Received& received, const MsgDelayResp& response) {
  if (received.fromSelf) return PTP_LOG(VERBOSE, "Ignoring Delay Response message from self.");
  if (portState_ != ePortStateSlave) return;
  if (const auto exchange = exchanges_.Complete(received.header, response)) Calculate(*exchange);
}

void NetworkPort::Calculate(const DelayExchange& exchange) {
  const auto linkDelay = sampleGate_.Admit(exchange);
  if (!linkDelay) return;
  PTP_LOG(INFO, "Setting Link delay\t: %lf ms", *linkDelay / 1e6);
  const auto ratio = clock_.CalcMasterToLocalRatio(exchange.t1 + *linkDelay, exchange.t2);
  if (!ratio) return;

  clock_.NoteMasterRate(*ratio, exchange.followUpTlv);
  ++syncCount_;
  SyncComplete(exchange.t2 - exchange.t1 - *linkDelay, *ratio, exchange.t2);
  StartTimer(evSyncReceiptTimeout, kSyncReceiptTimeout);

  const uint16_t timeBase = exchange.followUpTlv.gmTimeBaseIndicator;
  if (lastGmTimeBaseIndicator_ != 0 && lastGmTimeBaseIndicator_ != timeBase)
    PTP_LOG(EXCEPTION, "Sync discontinuity");
  lastGmTimeBaseIndicator_ = timeBase;
}

void NetworkPort::SyncComplete(double phase, double ratio, double arrival) {
  const auto filteredPhase = clock_.ProcessMasterClockOffset(phase);
  if (!filteredPhase) {
    return PTP_LOG(ERROR, "%s: offset is invalid for gm %016llx", "ptpClockCtxSyncComplete",
                   clock_.grandmasterIdentity());
  }
  const Grandmaster& own = clock_.own();
  snapshot_.Update({.masterClockId = clock_.grandmasterIdentity(),
                    .localClockId = own.identity,
                    .syncArrivalTime = arrival,
                    .masterToLocalPhase = *filteredPhase,
                    .masterToLocalRatio = ratio,
                    .priority1 = own.priority1,
                    .quality = own.quality,
                    .priority2 = own.priority2,
                    .logSyncInterval = kLogMeanSyncInterval,
                    .logAnnounceInterval = kLogMeanAnnounceInterval,
                    .portNumber = kPortNumber,
                    .syncCount = syncCount_,
                    .portState = portState_});
}

void NetworkPort::Process(const Received& received, const MsgAnnounce& announce) {
  if (received.fromSelf) return;
  StopTimer(evAnnounceReceiptTimeout);

  const ClockIdentity own = clock_.own().identity;
  const bool fromOtherClock = received.header.sourcePortIdentity.clockId != own;
  const bool tracesOwnClock =
      announce.pathTrace.Find([own](ClockIdentity hop) { return hop == own; }) != nullptr;
  if (announce.grandmaster.stepsRemoved <= kMaxStepsRemoved && (fromOtherClock || tracesOwnClock) &&
      portState_ != ePortStateInit) {
    LogAnnounce(received.header, announce);
    const bool changed =
        foreignMasters_.AnnounceReceived(received.header, announce.grandmaster, network_.Now());
    if (changed && !timers_.IsEventScheduled(evStateChange))
      timers_.AddEvent(evStateChange, network_.Now(), kSettleTime);
  }
  StartTimer(evAnnounceReceiptTimeout, kAnnounceReceiptTimeout);
}

void NetworkPort::Process(const Received&, const MsgSignalling& signalling) {
  PTP_LOG(STATUS, "Signalling Link Delay Interval: %d", signalling.linkDelayInterval);
  PTP_LOG(STATUS, "Signalling Sync Interval      : %d", signalling.timeSyncInterval);
  PTP_LOG(STATUS, "Signalling Announce Interval  : %d", signalling.announceInterval);
}

}  // namespace airplay::ptp

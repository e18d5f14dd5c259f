#include "airplay/ptp/network_port.h"

#include "airplay/ptp/log.h"

namespace airplay::ptp {
namespace {

using namespace std::chrono_literals;

// A new port listens for this many sync periods before it sends its own.
constexpr int kSilentSyncPeriods = 3;

constexpr int8_t kSignallingLogInterval = 127;
constexpr int8_t kLeaveIntervalUnchanged = -128;

const char* TimerName(PtpEvent event) {
  switch (event) {
    case evScheduledSyncTimeout:
      return "evScheduledSyncTimeout";
    case evScheduledAnnounceTimeout:
      return "evScheduledAnnounceTimeout";
    case evSyncReceiptTimeout:
      return "evSyncReceiptTimeout";
    default:
      return "ANNOUNCE RECEIPT";
  }
}

}  // namespace

NetworkPort::NetworkPort(PortNetwork& network, TimeSnapshot& snapshot, uint8_t priority1, uint8_t priority2)
    : network_(network),
      snapshot_(snapshot),
      clock_(ClockIdentityOf(network.GetMacAddress()), priority1, priority2),
      portIdentity_{clock_.own().identity, kPortNumber},
      link_(network) {}

bool NetworkPort::ProcessEvent(PtpEvent event) {
  switch (event) {
    case evInitializing:
      PTP_LOG(DEBUG, "Received Initializing event");
      clock_.own().priority1 == kSlaveOnlyPriority ? BecomeSlave() : BecomeMaster();
      return true;
    case evStateChange:
      DecideState();
      return true;
    case evScheduledSyncTimeout:
      PTP_LOG(DEBUG, "evScheduledSyncTimeout occured, count = %d", syncIntervalTimeoutExpireCnt_);
      if (syncIntervalTimeoutExpireCnt_ < kSilentSyncPeriods) {
        ++syncIntervalTimeoutExpireCnt_;
      } else {
        SendSyncAndFollowUp();
      }
      StartTimer(event, kSyncInterval);
      return true;
    case evScheduledAnnounceTimeout:
      PTP_LOG(DEBUG, "evScheduledAnnounceTimeout occured");
      if (portState_ != ePortStateSlave) SendAnnounceAndSignalling();
      return true;
    case evAnnounceReceiptTimeout:
      PTP_LOG(STATUS, "evAnnounceReceiptTimeout occured");
      OnReceiptTimeout(event, kAnnounceReceiptTimeout);
      return true;
    case evSyncReceiptTimeout:
      PTP_LOG(STATUS, "evSyncReceiptTimeout occured");
      OnReceiptTimeout(event, kSyncReceiptTimeout);
      return true;
    case evFailed:
      PTP_LOG(ERROR, "Received Failed event");
      return true;
    default:
      PTP_LOG(ERROR, "Unhandled event type %d", event);
      return false;
  }
}

void NetworkPort::RunDueTimers() {
  while (const auto event = timers_.TakeDue(network_.Now())) ProcessEvent(*event);
}

void NetworkPort::StartTimer(PtpEvent event, Nanoseconds delay) {
  PTP_LOG(VERBOSE, "Rescheduling %s timeout in %llu ms", TimerName(event), delay / 1ms);
  timers_.AddEvent(event, network_.Now(), delay);
}

void NetworkPort::StopTimer(PtpEvent event) {
  PTP_LOG(VERBOSE, "Stopping %s timeout", TimerName(event));
  timers_.CancelEvent(event);
}

void NetworkPort::SetState(PortState state) {
  if (state != portState_) PTP_LOG(STATUS, "setPortState: setting port state to: %s", PortStateName(state));
  portState_ = state;
}

void NetworkPort::BecomeMaster() {
  PTP_LOG(INFO, "Switching to Master");
  SetState(ePortStateMaster);
  StopTimer(evAnnounceReceiptTimeout);
  StopTimer(evSyncReceiptTimeout);
  StartTimer(evScheduledAnnounceTimeout, kSettleTime);
  StartTimer(evScheduledSyncTimeout, kSyncInterval);
  foreignMasters_.ForgetSelection();
  clock_.AssignGrandmasterClockIdentity(clock_.own().identity);
  snapshot_.Reset(clock_.own().identity);
  clock_.UpdateFollowUpTx();
}

void NetworkPort::BecomeSlave() {
  PTP_LOG(INFO, "Switching to Slave");
  SetState(ePortStateSlave);
  timers_.CancelEvent(evScheduledAnnounceTimeout);
  timers_.CancelEvent(evScheduledSyncTimeout);
  StartTimer(evAnnounceReceiptTimeout, kAnnounceReceiptTimeout);
  clock_.UpdateFollowUpTx();
}

void NetworkPort::OnReceiptTimeout(PtpEvent event, Nanoseconds period) {
  if (clock_.own().priority1 == kSlaveOnlyPriority) return;
  StartTimer(event, period);
  if (portState_ == ePortStateMaster) return;
  BecomeMaster();
  StartTimer(evScheduledSyncTimeout, kSettleTime);
}

void NetworkPort::DecideState() {
  const std::optional<ClockDataset> selected = foreignMasters_.selectedDataset();
  const ClockIdentity announced = selected ? selected->grandmaster.identity : 0;
  if (clock_.DefaultDataset().IsBetterThan(selected)) {
    PTP_LOG(INFO, "Our clock %016llx is better than announced clock %016llx, %s master mode",
            clock_.own().identity, announced, portState_ == ePortStateMaster ? "staying in" : "switching to");
    if (portState_ != ePortStateMaster) BecomeMaster();
    ResetClockHistory();
    return;
  }

  const bool changed = clock_.grandmasterIdentity() != announced;
  PTP_LOG(INFO, "%s slave mode (master was %s):  %016llx ->  %016llx",
          portState_ == ePortStateSlave ? "Staying in" : "Switching to", changed ? "changed" : "NOT changed",
          clock_.grandmasterIdentity(), announced);
  if (portState_ != ePortStateSlave) {
    BecomeSlave();
    syncCount_ = 0;
  }
  if (changed) ResetClockHistory();
  clock_.Follow(selected->grandmaster);
}

void NetworkPort::ResetClockHistory() {
  PTP_LOG(STATUS, "Changed master! Resetting clock history");
  clock_.UpdateFollowUpTx();
  syncCount_ = 0;
}

MsgCommon NetworkPort::NewHeader(uint16_t sequenceId, int8_t logInterval) const {
  return {.sourcePortIdentity = portIdentity_, .sequenceId = sequenceId, .logMeanMsgInterval = logInterval};
}

int64_t NetworkPort::CorrectionSince(LocalTime time) const {
  // A wall-clock step between a kernel timestamp and its conversion can make the age absurd.
  return std::clamp<Nanoseconds>(network_.Now() - time, -24h, 24h).count() * MsgCommon::kCorrectionScale;
}

void NetworkPort::SendSyncAndFollowUp() {
  MsgCommon header = NewHeader(syncSequenceId_++, kLogMeanSyncInterval);
  const LocalTime transmitted = link_.Send({header, MsgSync{Timestamp::Of(network_.Now())}});
  header.correctionField = CorrectionSince(transmitted);
  link_.Send({header, MsgFollowUp{Timestamp::Of(transmitted), clock_.followUpTx()}});
}

void NetworkPort::SendAnnounceAndSignalling() {
  MsgAnnounce announce{.grandmaster = clock_.own(), .timeSource = ClockCtx::kTimeSource};
  announce.grandmaster.identity = clock_.grandmasterIdentity();
  announce.pathTrace.Add(clock_.own().identity);
  link_.Send({NewHeader(announceSequenceId_++, kLogMeanAnnounceInterval), announce});
  StartTimer(evScheduledAnnounceTimeout, kAnnounceInterval);
  link_.Send(
      {NewHeader(signalSequenceId_++, kSignallingLogInterval),
       MsgSignalling{.timeSyncInterval = kLogMeanSyncInterval, .announceInterval = kLeaveIntervalUnchanged}});
}

}  // namespace airplay::ptp

#pragma once

#include "airplay/ptp/address_map.h"
#include "airplay/ptp/clock_ctx.h"
#include "airplay/ptp/foreign_masters.h"
#include "airplay/ptp/port_link.h"
#include "airplay/ptp/sample_gate.h"
#include "airplay/ptp/time_data.h"
#include "airplay/ptp/timer_queue.h"

namespace airplay::ptp {

// The one port of a stack instance: unicast, two-step, end-to-end delay, domain 0. It is master until a
// better clock has announced itself twice, and again when that one falls silent.
//
// It has no thread and no lock. Its owner passes in datagrams, runs the timers when they are due, and
// serialises all calls.
class NetworkPort {
 public:
  static constexpr uint16_t kPortNumber = 0x8000;
  static constexpr int8_t kLogMeanSyncInterval = -3;
  static constexpr int8_t kLogMeanAnnounceInterval = 0;
  // With this priority1 a time-out never makes the port master.
  static constexpr uint8_t kSlaveOnlyPriority = 255;

  NetworkPort(PortNetwork& network, TimeSnapshot& snapshot, uint8_t priority1, uint8_t priority2);

  PortState state() const { return portState_; }
  PortLink& link() { return link_; }

  // evInitializing starts the port. False for an event that it does not handle.
  bool ProcessEvent(PtpEvent event);
  void RunDueTimers();
  std::optional<LocalTime> NextTriggerTime() const { return timers_.NextTriggerTime(); }

  void ProcessMessage(const LinkLayerAddress& source, ByteView datagram, LocalTime ingress);

  // How many remote ports it remembers, as candidate masters and by address.
  size_t foreignMasterCount() const { return foreignMasters_.size(); }
  size_t learntAddressCount() const { return portIdentityAddrList_.size(); }

 private:
  // Roles and timers (network_port.cpp).
  void SetState(PortState state);
  void BecomeMaster();
  void BecomeSlave();
  void DecideState();
  void ResetClockHistory();
  void OnReceiptTimeout(PtpEvent event, Nanoseconds period);
  void StartTimer(PtpEvent event, Nanoseconds delay);
  void StopTimer(PtpEvent event);
  void SendSyncAndFollowUp();
  void SendAnnounceAndSignalling();
  MsgCommon NewHeader(uint16_t sequenceId, int8_t logInterval = 0) const;
  // The correction field that tells how long ago `time` was.
  int64_t CorrectionSince(LocalTime time) const;

  // What received messages do (port_receive.cpp).
  struct Received {
    const MsgCommon& header;
    LocalTime ingress;
    bool fromSelf;
  };
  bool ShouldIgnoreIncomingPTPMessage(const MsgCommon& header) const;
  void Process(const Received& received, const MsgSync& sync);
  void Process(const Received& received, const MsgFollowUp& followUp);
  void Process(const Received& received, const MsgDelayReq& request);
  void Process(const Received& received, const MsgDelayResp& response);
  void Process(const Received& received, const MsgAnnounce& announce);
  void Process(const Received& received, const MsgSignalling& signalling);
  void SendDelayRequest(const MsgCommon& followUp);
  void Calculate(const DelayExchange& exchange);
  void SyncComplete(double phase, double ratio, double arrival);

  static constexpr Nanoseconds kSyncInterval = ScaleByLog2(std::chrono::seconds(1), kLogMeanSyncInterval);
  static constexpr Nanoseconds kAnnounceInterval =
      ScaleByLog2(std::chrono::seconds(1), kLogMeanAnnounceInterval);
  static constexpr Nanoseconds kSyncReceiptTimeout = 8 * kSyncInterval;
  static constexpr Nanoseconds kAnnounceReceiptTimeout = 120 * kAnnounceInterval;
  // Before a state decision, and before a new master's first messages.
  static constexpr Nanoseconds kSettleTime = std::chrono::milliseconds(16);

  PortNetwork& network_;
  TimeSnapshot& snapshot_;
  ClockCtx clock_;
  const PortIdentity portIdentity_;
  PortState portState_ = ePortStateInit;
  PortLink link_;
  PortAddressMap portIdentityAddrList_;
  TimerQueue timers_;
  ForeignMasters foreignMasters_;
  ExchangeMatcher exchanges_;
  SampleGate sampleGate_;

  int syncIntervalTimeoutExpireCnt_ = 0;
  uint32_t syncCount_ = 0;
  uint16_t announceSequenceId_ = 0;
  uint16_t signalSequenceId_ = 0;
  uint16_t syncSequenceId_ = 0;
  uint16_t delayReqSequenceId_ = 0;
  uint16_t lastGmTimeBaseIndicator_ = 0;
};

}  // namespace airplay::ptp

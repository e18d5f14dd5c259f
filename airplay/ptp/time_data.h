#pragma once

#include <mutex>

#include "airplay/ptp/identity.h"

namespace airplay::ptp {

enum PortState { ePortStateInit, ePortStateMaster, ePortStateSlave };

const char* PortStateName(PortState state);

// What an instance knows of the master's time, as of its last accepted exchange.
struct PtpTimeData {
  ClockIdentity masterClockId = 0;  // zero while there is no master
  ClockIdentity localClockId = 0;
  double syncArrivalTime = 0;     // ns
  double masterToLocalPhase = 0;  // local minus master time, ns
  double masterToLocalRatio = 1;
  uint8_t domainNumber = 0;
  uint8_t priority1 = 0;
  ClockQuality quality;
  uint8_t priority2 = 0;
  uint8_t grandmasterDomainNumber = 0;
  int8_t logSyncInterval = 0;
  int8_t logAnnounceInterval = 0;
  uint16_t portNumber = 0;
  uint32_t syncCount = 0;
  PortState portState = ePortStateInit;
};

// Hands the time data from the port to the audio threads. Its mutex is held only to copy.
class TimeSnapshot {
 public:
  PtpTimeData Refresh() const;
  // The ratio that is stored is a running average of those given.
  void Update(const PtpTimeData& measured);
  // From now on local time is that master's time.
  void Reset(ClockIdentity masterClockId);

 private:
  mutable std::mutex mutex_;
  PtpTimeData data_;
};

}  // namespace airplay::ptp

#pragma once

#include "airplay/ptp/messages.h"

namespace airplay::ptp {

// The ordinary clock of one instance: what it is, whom it follows, and its estimates of the master's rate and
// phase. Its port owns it.
class ClockCtx {
 public:
  static constexpr ClockQuality kQuality = {
      .clockClass = 248, .accuracy = 0xFE, .offsetScaledLogVariance = 0x436A};
  static constexpr uint8_t kTimeSource = 0xA0;  // an internal oscillator

  ClockCtx(ClockIdentity identity, uint8_t priority1, uint8_t priority2)
      : own_{.priority1 = priority1, .quality = kQuality, .priority2 = priority2, .identity = identity} {}

  const Grandmaster& own() const { return own_; }
  ClockDataset DefaultDataset() const;

  ClockIdentity grandmasterIdentity() const { return grandmasterClockIdentity_; }
  void AssignGrandmasterClockIdentity(ClockIdentity identity);
  void Follow(const Grandmaster& master);

  // For the Follow_Up messages sent as master.
  const FollowUpTlv& followUpTx() const { return followUpTx_; }
  // On every change of master or role: forgets the phases and starts a new time base.
  void UpdateFollowUpTx();

  // Master time per local time since the previous call. Nothing when master time went backwards or stood
  // still.
  std::optional<double> CalcMasterToLocalRatio(double masterTime, double arrival);
  // Keeps what the next time base will report as the last change.
  void NoteMasterRate(double ratio, const FollowUpTlv& received);

  // Takes local minus master time in ns, and gives the median of the last five once it can be trusted.
  std::optional<double> ProcessMasterClockOffset(double phase);

 private:
  static constexpr size_t kPhases = 5;

  struct RatioSample {
    double masterTime;
    double arrival;
  };

  const Grandmaster own_;
  ClockIdentity grandmasterClockIdentity_ = 0;
  uint16_t stepsRemoved_ = 0;
  FollowUpTlv followUpTx_;
  FollowUpTlv followUpRx_;
  std::optional<RatioSample> previous_;
  History<double, kPhases> remoteClockOffsetHistory_;
};

}  // namespace airplay::ptp

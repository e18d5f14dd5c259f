#pragma once

#include <cstdint>
#include <optional>

#include "airplay/support/base/pid_controller.h"

namespace airplay {

// A jump of this many samples (150 ms) is made at once; anything less is worked off by rate correction.
inline constexpr uint32_t kRTPOffsetResetThreshold = 6615;

// Where the sender's RTP timeline lies on the output's sample count, and how fast it is being pulled.
// The timing model in charge writes it and the renderer follows it. Not thread-safe.
struct PlayoutClock {
  PlayoutClock() {
    constexpr double kProportional = 0.7, kIntegral = 0.2, kDerivative = 1.2, kDerivativePole = 0.97;
    constexpr double kLimitHz = 50;
    PIDInit(rtpSkewPIDController, kProportional, kIntegral, kDerivative, kDerivativePole, -kLimitHz,
            kLimitHz);
  }

  void ResetController() { rtpSkewPIDController.iState = rtpSkewPIDController.dState = 0; }

  // A packet of RTP time t plays at sample t + rtpOffsetActive, plus the stream's latency.
  uint32_t rtpOffsetActive = 0;
  // The offset aimed at. It differs from the active one while a jump waits for its first packet,
  // whose RTP time is rtpOffsetApplyTimestamp.
  uint32_t rtpOffset = 0;
  std::optional<uint32_t> rtpOffsetApplyTimestamp;

  PIDContext rtpSkewPIDController{};
  double rtpSkewAdjust = 0;  // Millihertz to add to the sample rate.
  bool rtpSkewAdjusting = false;

  // The output corrects its own rate, and is told the skew in samples instead.
  bool rtpSkewPlatformAdjust = false;
  std::optional<double> skewForPlatform;

  // The offset has just moved, so the next gap or overlap is no fault of the network.
  bool stutterCreditPending = false;
};

}  // namespace airplay

#pragma once

#include "airplay/ptp/delay_exchange.h"

namespace airplay::ptp {

// Decides which exchanges may steer the clock: not the first two, not those with a link delay above 80 ms,
// and not those in which local and master time advanced more than 1 % apart, unless that keeps happening.
class SampleGate {
 public:
  // The link delay in ns of an exchange that is accepted.
  std::optional<double> Admit(const DelayExchange& exchange);

 private:
  bool RateIsPlausible(const DelayExchange& exchange);

  int goodSyncCount_ = 0;
  int badDiffCount_ = 0;
  int maxBadDiffCount_ = 5;
  int successDiffCount_ = 0;
  double lastLocalTime_ = 0;
  double lastRemoteTime_ = 0;
};

}  // namespace airplay::ptp

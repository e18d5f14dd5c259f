/*
 * Turns the four times of an exchange into a link delay, and withholds it while the exchange looks
 * unfit. The delay is judged first, so a slow exchange neither counts as warm-up nor changes what
 * the next one is compared with. The rate check then sets the midpoints of the exchange against
 * those of the one before. All state carries over from call to call, so exchanges must come in the
 * order they happened.
 */
#include "airplay/ptp/sample_gate.h"

#include <cmath>
#include <limits>

#include "airplay/ptp/log.h"

namespace airplay::ptp {
namespace {

constexpr double kMaxLinkDelay = 80e6;
constexpr int kWarmUpExchanges = 2;

// The tolerance for bad samples in a row doubles with each success in this range.
constexpr int kFirstDoublingSuccess = 5;
constexpr int kLastCountedSuccess = 9;

double UpToHundredths(double value) { return std::ceil(value * 100) / 100; }

}  // namespace

std::optional<double> SampleGate::Admit(const DelayExchange& exchange) {
  // Half the round trip, in which the offset between the clocks cancels out: t1 = 0, t2 = t3 = 51
  // and t4 = 2 give ((2 - 51) + (51 - 0)) / 2 = 1.
  double delay = ((exchange.t4 - exchange.t3) + (exchange.t2 - exchange.t1)) / 2;
  PTP_LOG(DEBUG, "calculated link delay\t: %lf ms", delay / 1e6);
  if (delay > kMaxLinkDelay) return std::nullopt;
  if (delay < 0) {
    PTP_LOG(WARNING, "negative link delay detected - assuming 0 ms link delay");
    delay = 0;
  }
  PTP_LOG(DEBUG, "delay (%lf ms) is below %lf ms, number of correct synchronizations = %d", delay / 1e6,
          kMaxLinkDelay / 1e6, goodSyncCount_);

  // Warm-up skips the rate check, so the third usable exchange sets its baseline and passes with
  // both deltas 0.
  const bool accepted = goodSyncCount_ >= kWarmUpExchanges && RateIsPlausible(exchange);
  if (goodSyncCount_ < std::numeric_limits<int>::max()) ++goodSyncCount_;
  return accepted ? std::optional(delay) : std::nullopt;
}

bool SampleGate::RateIsPlausible(const DelayExchange& exchange) {
  const double remote = (exchange.t1 + exchange.t4) / 2;
  const double local = (exchange.t2 + exchange.t3) / 2;
  const bool first = goodSyncCount_ == kWarmUpExchanges;
  const double localDelta = first ? 0 : local - lastLocalTime_;
  const double remoteDelta = first ? 0 : remote - lastRemoteTime_;
  // Stored even if the sample is then refused, so a single jump spoils one comparison and not
  // those after it.
  lastLocalTime_ = local;
  lastRemoteTime_ = remote;

  const double upper = remoteDelta + remoteDelta / 100;
  const double lower = remoteDelta - remoteDelta / 100;
  PTP_LOG(DEBUG, "out of range diffs\t: %d", badDiffCount_);
  PTP_LOG(DEBUG, "local time delta\t: %f ms", localDelta / 1e6);
  PTP_LOG(DEBUG, "remote delta upper\t: %f ms", upper / 1e6);
  PTP_LOG(DEBUG, "remote delta lower\t: %f ms", lower / 1e6);

  const double rounded = UpToHundredths(localDelta);
  const bool inRange = UpToHundredths(lower) <= rounded && rounded <= UpToHundredths(upper);
  // With the limit at 5, counts 0 to 5 refuse, and the seventh misfit in a row is accepted.
  if (!inRange && badDiffCount_ <= maxBadDiffCount_) {
    ++badDiffCount_;
    return false;
  }

  badDiffCount_ = 0;
  if (successDiffCount_ > kLastCountedSuccess) return true;
  // Successes six to ten each double the limit, from 5 to 160, where it stays.
  if (successDiffCount_ >= kFirstDoublingSuccess) {
    maxBadDiffCount_ *= 2;
    PTP_LOG(DEBUG, "Incremented sMaxBadDiffCount to %d", maxBadDiffCount_);
  }
  ++successDiffCount_;
  PTP_LOG(DEBUG, "Incremented sSuccessDiffCount to %d", successDiffCount_);
  return true;
}

}  // namespace airplay::ptp

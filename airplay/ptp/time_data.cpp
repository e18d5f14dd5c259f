/*
 * Keeps the latest clock measurement behind a mutex and smooths its rate ratio from one update to
 * the next. Update reads the previous ratio, filters the new one into it, stores the result and
 * logs only after the lock is released. Refresh hands out a copy, so readers work on a consistent
 * set of values. Reset starts over for another master.
 */
#include "airplay/ptp/time_data.h"

#include "airplay/ptp/log.h"
#include "utility/bytes.h"

namespace airplay::ptp {
namespace {

constexpr double kAbsurdRatio = 3;
constexpr double kRatioFilterLength = 64;

// A running average in which the new value weighs 1/64: from 1.0, a raw ratio of 1.0064 gives
// 1.0001. A raw ratio of 3 or more leaves the average as it was.
double FilterRatio(double filtered, double raw) {
  if (raw >= kAbsurdRatio) return filtered;
  // Once the average is replaced by the raw value, the formula below returns that raw value
  // unchanged.
  if (filtered < 0.5 || filtered > 2) {
    PTP_LOG(INFO, "Resetting filtered ratio %lf to the new value %lf", filtered, raw);
    filtered = raw;
  }
  return raw / kRatioFilterLength + filtered * (kRatioFilterLength - 1) / kRatioFilterLength;
}

void LogUpdate(const PtpTimeData& data, double filteredRatio) {
  std::array<uint8_t, sizeof(ClockIdentity)> id;
  // Big-endian order makes the hex text start with the most significant byte.
  orvik::StoreBig<ClockIdentity>(id.data(), data.localClockId);
  PTP_LOG(INFO, kLogSeparator);
  PTP_LOG(INFO, "Clock data update:");
  PTP_LOG(INFO, "master/local offset\t:%lf s", data.masterToLocalPhase / 1e9);
  PTP_LOG(INFO, "master/local rate filt\t:%lf", filteredRatio);
  PTP_LOG(INFO, "master/local rate\t:%lf", data.masterToLocalRatio);
  PTP_LOG(VERBOSE, "master clock id\t\t:%llx", data.masterClockId);
  PTP_LOG(VERBOSE, "ptp domain number\t:%u", data.grandmasterDomainNumber);
  PTP_LOG(VERBOSE, "clock identity\t:%s", orvik::ToHex(id, orvik::HexCase::kLower, ":"));
  PTP_LOG(VERBOSE, "priority1\t\t:%u", data.priority1);
  PTP_LOG(VERBOSE, "clock_class\t\t:%u", data.quality.clockClass);
  PTP_LOG(VERBOSE, "clock_accuracy\t:%u", data.quality.accuracy);
  PTP_LOG(VERBOSE, "priority2\t\t:%u", data.priority2);
  PTP_LOG(VERBOSE, "domain_number\t:%u", data.domainNumber);
  PTP_LOG(VERBOSE, "log sync interval\t:%d", data.logSyncInterval);
  PTP_LOG(VERBOSE, "log announce intrvl\t:%d", data.logAnnounceInterval);
  PTP_LOG(VERBOSE, "port number\t\t:%u", data.portNumber);
  PTP_LOG(INFO, "sync count\t\t:%u", data.syncCount);
  PTP_LOG(INFO, "Port State\t\t:%s", PortStateName(data.portState));
  PTP_LOG(INFO, kLogSeparator);
}

}  // namespace

const char* PortStateName(PortState state) {
  switch (state) {
    case ePortStateInit:
      return "initializing";
    case ePortStateMaster:
      return "master";
    case ePortStateSlave:
      return "slave";
  }
  // Reached only by a value outside the enumeration. Without a default case, the compiler can warn
  // when a new state is not handled.
  return "????";
}

PtpTimeData TimeSnapshot::Refresh() const {
  const std::lock_guard lock(mutex_);
  return data_;
}

void TimeSnapshot::Update(const PtpTimeData& measured) {
  // Only the port writes, so the ratio cannot change between the two locks.
  const double ratio = FilterRatio(Refresh().masterToLocalRatio, measured.masterToLocalRatio);
  {
    // The mutex is not recursive, so Refresh has to be done with it by now. Both assignments share
    // one lock, or a reader could see the unfiltered ratio.
    const std::lock_guard lock(mutex_);
    data_ = measured;
    data_.masterToLocalRatio = ratio;
  }
  // `measured` still holds the raw ratio, so the log shows both.
  LogUpdate(measured, ratio);
}

// Fields not set here, such as the local identity and the priorities, keep their values. The next
// Update averages from the ratio of 1.
void TimeSnapshot::Reset(ClockIdentity masterClockId) {
  const std::lock_guard lock(mutex_);
  data_.masterClockId = masterClockId;
  data_.masterToLocalPhase = 0;
  data_.masterToLocalRatio = 1;
  data_.syncArrivalTime = 0;
  data_.syncCount = 0;
  data_.portState = ePortStateInit;
}

}  // namespace airplay::ptp

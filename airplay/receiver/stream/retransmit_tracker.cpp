/*
 * Works through a list of lost packets: Schedule adds them as due at once, TakeDueRequests hands
 * out those whose wait is over, and Arrived or an abort removes them. A retransmit answering a
 * single request also yields a round-trip time, from which the wait before repeating a request is
 * set. That wait starts at its maximum and is shared by all entries.
 */
#include "airplay/receiver/stream/retransmit_tracker.h"

#include <algorithm>
#include <cstdlib>

#include "airplay/receiver/log_categories.h"
#include "airplay/receiver/wire/serial_number.h"

namespace airplay {
namespace {

constexpr size_t kMaxPending = 512;
constexpr int64_t kMaxTimeoutNanos = 100'000'000;

}  // namespace

RetransmitTracker::RetransmitTracker(RetransmitStatistics& statistics)
    : statistics_(statistics), avgRTTNanos_(kMaxTimeoutNanos), timeoutNanos_(kMaxTimeoutNanos) {
  pending_.reserve(kMaxPending);
}

// Numbers wrap, so 4 from 65534 are 65534, 65535, 0 and 1. When the list is full, the rest of the
// range is dropped, which keeps the vector from reallocating.
void RetransmitTracker::Schedule(uint16_t firstSeq, uint16_t count, uint64_t now) {
  for (uint16_t i = 0; i < count; ++i) {
    if (pending_.size() == kMaxPending) {
      AP_LOG(gStatsLog, kLogLevelWarning,
             "### No free retransmit nodes, dropping retransmit of seq %u#%u, %u\n", firstSeq, count, i);
      return;
    }
    pending_.push_back({.seq = static_cast<uint16_t>(firstSeq + i), .startNanos = now, .nextNanos = now});
  }
}

void RetransmitTracker::Arrived(uint16_t seq, bool isRetransmit, uint64_t now) {
  const auto node = std::find_if(pending_.begin(), pending_.end(), [seq](auto& n) { return n.seq == seq; });
  if (node == pending_.end()) {
    if (isRetransmit) {
      AP_LOG(gStatsLog, kLogLevelInfo, "### Retransmit seq %u not found\n", seq);
      ++statistics_.notFoundCount;
    }
    return;
  }
  // An original that was merely late ends the wait too, but tells nothing about round trips.
  if (isRetransmit) {
    MeasureRecovery(now - node->startNanos);
    // After a repeated request nobody can tell which one was answered.
    if (node->tries <= 1) MeasureRoundTrip(static_cast<int64_t>(now - node->sentNanos));
  }
  pending_.erase(node);
}

RetransmitRequests RetransmitTracker::TakeDueRequests(uint64_t now) {
  RetransmitRequests requests;
  for (AirTunesRetransmitNode& node : pending_) {
    // Entries beyond the third stay untouched and so are still due at the next call.
    if (requests.full()) break;
    if (node.nextNanos > now) continue;
    if (node.tries++ > 0) statistics_.retryNanos.Include(now - node.startNanos);
    node.sentNanos = now;
    node.nextNanos = now + static_cast<uint64_t>(timeoutNanos_);
    requests.Add(node.seq);
  }
  return requests;
}

void RetransmitTracker::AbortAll(const char* reason) {
  if (!pending_.empty()) AP_LOG(gStatsLog, kLogLevelInfo, "### Aborting all retransmits (%s)\n", reason);
  pending_.clear();
}

void RetransmitTracker::AbortUpTo(uint16_t seq, const char* reason, uint64_t now) {
  if (pending_.empty()) return;
  AP_LOG(gStatsLog, kLogLevelInfo, "### Aborting retransmits <= %u (%s)\n", seq, reason);
  std::erase_if(pending_, [seq, now](const AirTunesRetransmitNode& node) {
    // Removes seq itself as well: with 100, entries 98 and 100 go and 101 stays.
    if (kRealtimeSequence.Precedes(seq, node.seq)) return false;
    AP_LOG(gStatsLog, kLogLevelVerbose, "    ### Abort retransmit %5u  T %2u  A %10llu \n", node.seq,
           node.tries, now - node.startNanos);
    return true;
  });
}

void RetransmitTracker::MeasureRecovery(uint64_t nanos) {
  Extremes<uint64_t>& recovery = statistics_.recoveryNanos;
  recovery.Include(nanos);
  // The extremes already include nanos, so a new record, such as the first value, stays out of the
  // average. Otherwise 84 ms moves an average of 20 ms to 21.
  if (nanos > recovery.min && nanos < recovery.max) {
    statistics_.averageRecoveryNanos = (63 * statistics_.averageRecoveryNanos + nanos) / 64;
  }
}

void RetransmitTracker::MeasureRoundTrip(int64_t nanos) {
  // Judged before the bounds widen, so the first sample and later records only move the bounds.
  const bool extreme = nanos < minRTTNanos_ || nanos > maxRTTNanos_;
  minRTTNanos_ = std::min(minRTTNanos_, nanos);
  maxRTTNanos_ = std::max(maxRTTNanos_, nanos);
  if (extreme) return;

  const int64_t error = nanos - avgRTTNanos_;
  avgRTTNanos_ += error / 8;
  devRTTNanos_ += (std::abs(error) - devRTTNanos_) / 4;
  // With an average of 10, a deviation of 2 and a sample of 18 ms, the new values are 11 and 3.5,
  // and the wait is 2 * (11 + 7) = 36 ms.
  timeoutNanos_ = std::min(2 * (avgRTTNanos_ + 2 * devRTTNanos_), kMaxTimeoutNanos);
}

}  // namespace airplay

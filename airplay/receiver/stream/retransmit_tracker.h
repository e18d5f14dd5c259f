#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "airplay/receiver/stream/statistics.h"

namespace airplay {

// The sequence numbers to ask for on account of one received packet.
class RetransmitRequests {
 public:
  bool full() const { return count_ == seqs_.size(); }
  void Add(uint16_t seq) { seqs_[count_++] = seq; }
  std::span<const uint16_t> seqs() const { return {seqs_.data(), count_}; }

 private:
  std::array<uint16_t, 3> seqs_{};
  size_t count_ = 0;
};

// Keeps the lost packets of a realtime stream and decides when each is asked for (again), from the
// round-trip times that earlier requests took. `now` is up-ticks. Not thread-safe.
class RetransmitTracker {
 public:
  explicit RetransmitTracker(RetransmitStatistics& statistics);

  void Schedule(uint16_t firstSeq, uint16_t count, uint64_t now);
  void Arrived(uint16_t seq, bool isRetransmit, uint64_t now);
  RetransmitRequests TakeDueRequests(uint64_t now);

  // `reason` is a word for the log.
  void AbortAll(const char* reason);
  void AbortUpTo(uint16_t seq, const char* reason, uint64_t now);

 private:
  struct AirTunesRetransmitNode {
    uint16_t seq = 0;
    uint16_t tries = 0;
    uint64_t startNanos = 0;  // When the loss was seen.
    uint64_t sentNanos = 0;
    uint64_t nextNanos = 0;
  };

  void MeasureRecovery(uint64_t nanos);
  void MeasureRoundTrip(int64_t nanos);

  RetransmitStatistics& statistics_;
  std::vector<AirTunesRetransmitNode> pending_;  // In order of loss; never grows beyond its reserve.
  int64_t minRTTNanos_ = INT64_MAX;
  int64_t maxRTTNanos_ = INT64_MIN;
  int64_t avgRTTNanos_;
  int64_t devRTTNanos_ = 0;
  int64_t timeoutNanos_;
};

}  // namespace airplay

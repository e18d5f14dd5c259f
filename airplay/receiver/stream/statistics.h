#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>

// What a session counts for its log. None of it steers playback.

namespace airplay {

// The least and greatest of a series; both zero until it has a value.
template <typename T>
struct Extremes {
  void Include(T value) {
    min = any ? std::min(min, value) : value;
    max = any ? std::max(max, value) : value;
    any = true;
  }

  T min{};
  T max{};
  bool any = false;
};

struct AirPlayAudioStats {
  uint32_t lostPackets = 0;
  uint32_t unrecoveredPackets = 0;
  uint32_t latePackets = 0;
  std::optional<double> bufferAvg;  // Samples received but not yet played.
};

struct RetransmitStatistics {
  uint32_t sendCount = 0;
  uint32_t receiveCount = 0;
  uint32_t futileCount = 0;
  uint32_t notFoundCount = 0;
  Extremes<uint64_t> recoveryNanos;  // From the loss to the resent packet.
  uint64_t averageRecoveryNanos = 0;
  Extremes<uint64_t> retryNanos;  // From the loss to a repeated request.
};

struct StreamStatistics {
  AirPlayAudioStats audio;  // Starts anew with each stream; the rest covers the whole session.
  RetransmitStatistics retransmits;
  uint32_t maxBurstLoss = 0;
  uint32_t bigLossCount = 0;
  uint32_t strayPackets = 0;           // Not the stream's: from another port, or far from its sequence.
  uint32_t compressionPercentAvg = 0;  // In hundredths of a percent.
  int glitchTotal = 0;
};

}  // namespace airplay

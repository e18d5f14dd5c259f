#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "airplay/receiver/audio/resampler.h"
#include "airplay/receiver/stream/packet_decoder.h"
#include "airplay/receiver/stream/packet_store.h"
#include "airplay/receiver/stream/playout_clock.h"
#include "airplay/receiver/stream/retransmit_tracker.h"
#include "airplay/receiver/stream/statistics.h"
#include "airplay/receiver/wire/stream_parameters.h"

namespace airplay {

// Turns stored packets into the PCM of one stretch of the output's timeline: decodes what is due, drops
// what is late, fills gaps with silence and applies the rate correction. It neither allocates nor blocks.
// A "unit" is one frame. Not thread-safe.
class Renderer {
 public:
  // The stream's other halves, which outlive the renderer.
  struct Sources {
    const StreamParameters& parameters;
    PacketStore& store;
    PacketDecoder& decoder;
    RetransmitTracker& retransmits;
    PlayoutClock& playout;
    StreamStatistics& statistics;
  };

  struct Request {
    uint32_t sampleTime = 0;  // Of the buffer's first frame.
    std::span<uint8_t> buffer;
    size_t minLength = 0;  // Made up with silence if the packets run out.
    uint32_t audioLatencyOffset = 0;
    uint64_t now = 0;  // Up-ticks.
  };

  struct Result {
    size_t length = 0;
    bool played = false;  // Whether any packet was due.
    int glitches = 0;
  };

  explicit Renderer(const Sources& sources);

  Result Render(const Request& request);

  // The next packet need not follow the last one played.
  void ForgetSequence() { lastPlayedSeq_.reset(); }
  uint32_t lastPlayedTS() const { return lastPlayedTS_; }
  // Whether a packet has been heard since the stream began or its sequence was last forgotten.
  bool heard() const { return lastPlayedSeq_.has_value(); }

  // Whether, since it was last asked, packets came due only to be dropped as too late while none was
  // heard, so that rate correction had nothing to work on.
  bool TakeStarved() {
    const bool starved = lateSinceAsked_ && !heardSinceAsked_;
    heardSinceAsked_ = lateSinceAsked_ = false;
    return starved;
  }

 private:
  class Window;
  using Node = AirTunesBufferNode;

  uint32_t PlayTime(const Node& node, const Window& window);
  void NotePlayed(const Node& node);
  bool Prepare(Node& node, uint32_t playTime, const Window& window);
  void Play(Node& node, uint32_t playTime, Window& window);
  void CorrectRate(Node& node);
  void Consume(Node& node, uint32_t units) const;
  uint32_t UnitsIn(const Node& node) const;
  void AbortRetransmits(uint32_t seq, const char* reason, const Window& window);

  Sources in_;
  Resampler resampler_;
  std::vector<int16_t> skewAdjustBuffer_;
  std::optional<uint32_t> lastPlayedSeq_;
  uint32_t lastPlayedTS_ = 0;
  bool heardSinceAsked_ = false;
  bool lateSinceAsked_ = false;
};

}  // namespace airplay

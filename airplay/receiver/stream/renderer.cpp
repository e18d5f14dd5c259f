/*
 * Fills one output buffer by walking the packet store from its oldest node. PlayTime says when a
 * node is due, Prepare decodes it or throws it out, and Play places it, while a Window tracks how
 * much of the buffer is done. A node that outlasts the buffer stays in the store with its
 * remaining PCM and is continued by the next Render. Sample times are 32-bit counts that wrap, so
 * they are compared through SampleDifference.
 */
#include "airplay/receiver/stream/renderer.h"

#include <algorithm>

#include "airplay/receiver/log_categories.h"
#include "airplay/receiver/wire/rtp_packets.h"
#include "airplay/receiver/wire/serial_number.h"

namespace airplay {
namespace {

// A packet this far ahead (ten seconds) can only belong to the timeline that a pending jump leads to.
constexpr uint32_t kFarFutureUnits = 441'000;
constexpr double kMaxRateCorrection = 0.01;

// Rounds to nearest: 352 units give (352000 + 22050) / 44100 = 8, where plain division gives 7.
// The product would overflow 32 bits beyond 4,294,967 units.
uint32_t UnitsToMilliseconds(uint32_t units) {
  constexpr uint64_t kNominalRate = 44100;
  return static_cast<uint32_t>((uint64_t{units} * 1000 + kNominalRate / 2) / kNominalRate);
}

}  // namespace

// The caller's buffer, as the stretch of sample time [now, end) that is still to be written.
class Renderer::Window {
 public:
  // The request must outlive the window, and now must stay declared before end, which is computed
  // from it.
  Window(const Request& request, uint32_t bytesPerUnit)
      : request(request),
        now(request.sampleTime),
        end(now + static_cast<uint32_t>(request.buffer.size() / bytesPerUnit)),
        bytesPerUnit_(bytesPerUnit) {}

  uint32_t unitsLeft() const { return end - now; }
  size_t bytesWritten() const { return size_t{now - request.sampleTime} * bytesPerUnit_; }

  void Write(std::span<const uint8_t> pcm, uint32_t units) {
    std::copy_n(pcm.data(), size_t{units} * bytesPerUnit_, request.buffer.data() + bytesWritten());
    now += units;
  }

  void Conceal(uint32_t units) {
    std::fill_n(request.buffer.data() + bytesWritten(), size_t{units} * bytesPerUnit_, 0);
    now += units;
    ++glitches;
  }

  const Request& request;
  uint32_t now;
  const uint32_t end;
  int glitches = 0;

 private:
  uint32_t bytesPerUnit_;
};

Renderer::Renderer(const Sources& sources)
    : in_(sources), skewAdjustBuffer_(sources.decoder.capacity() / sizeof(int16_t) * 2) {}

Renderer::Result Renderer::Render(const Request& request) {
  const uint32_t bytesPerUnit = in_.parameters.bytesPerUnit();
  Window window(request, bytesPerUnit);
  std::optional<uint32_t> lastSeq;

  for (Node* node = in_.store.oldest(); node && window.unitsLeft() > 0; node = in_.store.oldest()) {
    const uint32_t playTime = PlayTime(*node, window);
    if (SampleDifference(playTime, window.end) >= 0) break;
    // Noted even if Prepare then rejects the packet: it did arrive, so it must not count as
    // missing later.
    NotePlayed(*node);
    lastSeq = node->seq;
    if (Prepare(*node, playTime, window)) {
      Play(*node, playTime, window);
      // PCM left over means the window is full. The node must stay, since its remainder is where
      // the next call starts.
      if (!node->pcm.empty()) break;
    }
    in_.store.FreeNode(*node);
  }

  // Asks for at least one whole unit, but no more than the buffer holds. With sampleTime 1000, 512
  // units wanted and window.now at 1352, the last 160 become silence.
  const size_t minLength = std::min(std::max<size_t>(request.minLength, bytesPerUnit), request.buffer.size());
  const auto minUnits = static_cast<uint32_t>(minLength / bytesPerUnit);
  if (const int32_t missing = SampleDifference(request.sampleTime + minUnits, window.now); missing > 0) {
    AP_LOG(gStatsLog, lastSeq ? kLogLevelNotice : kLogLevelChatty, "Concealed %d units at end (ts=%u)\n",
           missing, window.now);
    window.Conceal(static_cast<uint32_t>(missing));
    if (lastSeq) AbortRetransmits(*lastSeq, "UNDERRUN", window);
  }
  return {window.bytesWritten(), lastSeq.has_value(), window.glitches};
}

// The sample time at which a node is due, after making any jump that was waiting for it.
uint32_t Renderer::PlayTime(const Node& node, const Window& window) {
  PlayoutClock& playout = in_.playout;
  const auto playTime = [&] { return node.ts + playout.rtpOffsetActive + window.request.audioLatencyOffset; };
  if (!playout.rtpOffsetApplyTimestamp) return playTime();

  // A packet from before the switching point keeps the old offset, unless that puts it more than
  // ten seconds past the window. Render would stop at such a packet on every call until then, so
  // the jump is forced.
  const uint32_t farFuture = window.end + kFarFutureUnits;
  if (SampleDifference(node.ts, *playout.rtpOffsetApplyTimestamp) >= 0) {
    AP_LOG(gSkewLog, kLogLevelInfo, "Applying RTP offset %u (was=%u, ts=%u, apply=%u)\n", playout.rtpOffset,
           playout.rtpOffsetActive, node.ts, *playout.rtpOffsetApplyTimestamp);
  } else if (SampleDifference(playTime(), farFuture) > 0) {
    AP_LOG(gSkewLog, kLogLevelNotice, "Force apply RTP offset (srcTS=%u maxTS=%u)\n", playTime(), farFuture);
  } else {
    return playTime();
  }
  // The lambda reads rtpOffsetActive afresh, so the return below uses the new offset. The credit
  // makes SessionAudio overlook the glitches of one read.
  playout.rtpOffsetActive = playout.rtpOffset;
  playout.rtpOffsetApplyTimestamp.reset();
  playout.stutterCreditPending = true;
  return playTime();
}

void Renderer::NotePlayed(const Node& node) {
  const SequenceSpace space = in_.parameters.sequenceSpace();
  // After 100, a packet 104 makes 101 the expected one and 3 missing. A node continued from the
  // previous call has distance 0.
  if (lastPlayedSeq_ && space.Distance(*lastPlayedSeq_, node.seq) > 1) {
    const uint32_t expected = space.Next(*lastPlayedSeq_);
    const uint32_t missing = space.Distance(expected, node.seq);
    const uint32_t total = in_.statistics.audio.unrecoveredPackets += missing;
    AP_LOG(gStatsLog, kLogLevelNotice, "### Unrecovered packets: %u-%u (%u) %u total\n", expected, node.seq,
           missing, total);
    if (in_.parameters.buffered()) {
      AP_LOG(gStatsLog, kLogLevelNotice, "%s: unexpected Seq=%u(0x%x). Expected %u(0x%x) Delta=%ld(0x%lx)\n",
             "_GeneralAudioRender", node.seq, node.seq, expected, expected, missing, missing);
    }
  }
  lastPlayedSeq_ = node.seq;
  lastPlayedTS_ = node.ts;
}

// Decodes a node that is due. False when it has nothing to contribute to the window.
bool Renderer::Prepare(Node& node, uint32_t playTime, const Window& window) {
  const auto discardIfOver = [&](uint32_t units, const char* format) {
    // Over means entirely past: 352 units due at 1000 are discarded once window.now is 1352, but
    // at 1351 one unit is still playable.
    if (SampleDifference(playTime + units, window.now) > 0) return false;
    const uint32_t total = ++in_.statistics.audio.latePackets;
    lateSinceAsked_ = true;
    AP_LOG(gStatsLog, kLogLevelNotice, format, node.seq, playTime, window.now,
           UnitsToMilliseconds(window.now - playTime), total);
    AbortRetransmits(node.seq, "OLD", window);
    return true;
  };

  if (node.pcm.empty()) {
    // The length is unknown before decoding, so this assumes the longest packet the decoder can
    // return and spares only hopeless decodes.
    const auto mostUnits = static_cast<uint32_t>(in_.decoder.capacity() / in_.parameters.bytesPerUnit());
    if (discardIfOver(mostUnits,
                      "Discarding very late packet (no decode): seq %u ts %u-%u (%u ms), %u total\n")) {
      return false;
    }
    node.pcm = in_.decoder.DecodePacket(node.data);
    if (node.pcm.empty()) return false;

    // In hundredths of a percent: 704 bytes that decode to 1408 give 5000. Each packet weighs
    // 1/64, so an average of 4936 becomes 4937.
    const auto percent = static_cast<uint32_t>((node.data.size() - kRTPHeaderSize) * 10000 / node.pcm.size());
    in_.statistics.compressionPercentAvg = (percent + 63 * in_.statistics.compressionPercentAvg) / 64;
  }
  return !discardIfOver(UnitsIn(node), "Discarding late packet: seq %u ts %u-%u (%u ms), %u total\n");
}

// Render has ruled out packets due at or past the window's end, and Prepare those already over. A
// gap therefore fits the window, and trimming a late packet leaves at least one unit.
void Renderer::Play(Node& node, uint32_t playTime, Window& window) {
  const int32_t gap = SampleDifference(playTime, window.now);
  if (gap > 0) {
    AP_LOG(gStatsLog, kLogLevelNotice, "Concealed %d unit gap (%u vs %u), curr seq %u\n", gap, playTime,
           window.now, node.seq);
    AbortRetransmits(node.seq, "GAP", window);
    window.Conceal(static_cast<uint32_t>(gap));
  } else if (gap < 0) {
    const uint32_t total = ++in_.statistics.audio.latePackets;
    AP_LOG(gStatsLog, kLogLevelNotice, "Dropped %d late units (%u vs %u), %u total\n", -gap, playTime,
           window.now, total);
    AbortRetransmits(node.seq, "LATE", window);
    Consume(node, static_cast<uint32_t>(-gap));
    ++window.glitches;
  }

  // CorrectRate resamples from the start of the decoder's samples, so a packet already trimmed or
  // partly written would bring back what is gone.
  if (in_.playout.rtpSkewAdjusting && !node.begun) CorrectRate(node);

  const uint32_t units = std::min(UnitsIn(node), window.unitsLeft());
  window.Write(node.pcm, units);
  Consume(node, units);
  heardSinceAsked_ = true;
}

void Renderer::CorrectRate(Node& node) {
  const StreamParameters& parameters = in_.parameters;
  if (parameters.channels != Resampler::kChannels || parameters.bitsPerSample != 16) return;

  // At 44100 Hz an rtpSkewAdjust of 44100 gives 0.001. The clamp holds the rate between 0.99 and
  // 1.01.
  const double correction = in_.playout.rtpSkewAdjust / 1000 / parameters.sampleRate;
  resampler_.setRate(1 + std::clamp(correction, -kMaxRateCorrection, kMaxRateCorrection));
  const uint32_t inUnits = UnitsIn(node);
  const size_t outUnits = resampler_.outputSamplesForInputSamples(inUnits).outputs;
  const std::span<int16_t> output = std::span(skewAdjustBuffer_).first(outUnits * Resampler::kChannels);
  resampler_.processStereoInt16(in_.decoder.samples().first(inUnits * Resampler::kChannels), output);
  node.pcm = {reinterpret_cast<const uint8_t*>(output.data()), output.size_bytes()};

  // The packet still starts when it did; all later ones move by what it gained or lost.
  const uint32_t gained = static_cast<uint32_t>(outUnits) - inUnits;
  // With 353 units made from 352, ts 5000 becomes 4999 and an offset of 100 becomes 101, so their
  // sum stays 5100. A loss of one wraps to 4294967295, which adds as -1.
  node.ts -= gained;
  // The target offset moves too, or a jump still waiting would undo the correction when PlayTime
  // copies it.
  in_.playout.rtpOffset += gained;
  in_.playout.rtpOffsetActive += gained;
}

// Keeps ts at the first unit still in pcm. The caller must not pass more than UnitsIn.
void Renderer::Consume(Node& node, uint32_t units) const {
  node.pcm = node.pcm.subspan(size_t{units} * in_.parameters.bytesPerUnit());
  node.ts += units;
  node.begun = true;
}

uint32_t Renderer::UnitsIn(const Node& node) const {
  return static_cast<uint32_t>(node.pcm.size() / in_.parameters.bytesPerUnit());
}

void Renderer::AbortRetransmits(uint32_t seq, const char* reason, const Window& window) {
  // request.now is up-ticks, unlike window.now, which counts samples.
  in_.retransmits.AbortUpTo(static_cast<uint16_t>(seq), reason, window.request.now);
}

}  // namespace airplay

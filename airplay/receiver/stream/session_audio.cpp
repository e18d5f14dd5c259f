/*
 * Puts one stream's intake, store, decoder and renderer behind a single mutex. Packets enter
 * through ReceivePacket and wait in the store. Read first has FollowTimeline settle the timing,
 * then lets the renderer fill the buffer, or returns silence if there is nothing to play. The
 * playout clock and the statistics belong to the session and outlast a stream, which only refers
 * to them. Without a stream, packets and flushes are refused.
 */
#include "airplay/receiver/stream/session_audio.h"

#include <algorithm>
#include <utility>

#include "airplay/receiver/log_categories.h"

namespace airplay {
namespace {

constexpr size_t kRealtimeNodeCount = 512;

PacketStore MakeStore(const StreamParameters& parameters) {
  return parameters.buffered() ? PacketStore::WithRing(parameters.poolSize)
                               : PacketStore::WithFixedNodes(kRealtimeNodeCount, parameters.nodeBufferSize());
}

}  // namespace

// What exists from a stream's SETUP to its TEARDOWN.
struct SessionAudio::Stream {
  // The members refer to one another, so declaration order matters: parameters, decoder, store and
  // retransmits must exist before intake and renderer and be destroyed after them. For the same
  // reason a Stream must stay where it was built.
  Stream(const StreamParameters& streamParameters, std::unique_ptr<PacketDecoder> packetDecoder,
         std::shared_ptr<const AirTunesClock> networkClock, PlayoutClock& playout,
         StreamStatistics& statistics)
      : parameters(streamParameters),
        clock(std::move(networkClock)),
        decoder(std::move(packetDecoder)),
        store(MakeStore(parameters)),
        retransmits(statistics.retransmits),
        intake(parameters, store, retransmits, statistics),
        renderer({parameters, store, *decoder, retransmits, playout, statistics}) {}

  const StreamParameters parameters;
  const std::shared_ptr<const AirTunesClock> clock;
  const std::unique_ptr<PacketDecoder> decoder;
  PacketStore store;
  RetransmitTracker retransmits;
  PacketIntake intake;
  Renderer renderer;
};

// Defaulted here because destroying stream_ needs the complete Stream type.
SessionAudio::SessionAudio() = default;
SessionAudio::~SessionAudio() = default;

OSStatus SessionAudio::Open(const StreamParameters& parameters, std::unique_ptr<AudioDecryptor> decryptor,
                            std::shared_ptr<const AirTunesClock> clock) {
  // Built before the lock is taken, so a decoder that fails to initialize leaves the current
  // stream in place and other threads are not held up.
  auto decoder = std::make_unique<PacketDecoder>(parameters, std::move(decryptor));
  AP_RETURN_IF_ERROR(decoder->Initialize());
  auto stream =
      std::make_unique<Stream>(parameters, std::move(decoder), std::move(clock), playout_, statistics_);

  const std::lock_guard lock(mutex_);
  // The replaced stream ends up in the local, which is declared before the lock and so is freed
  // after its release. Retransmit statistics run on; only the audio ones restart.
  stream_.swap(stream);
  statistics_.audio = {};
  announces_.Restart();
  return kNoErr;
}

void SessionAudio::Close() {
  std::unique_ptr<Stream> closed;  // Freed after the lock has been released.
  const std::lock_guard lock(mutex_);
  closed.swap(stream_);
  // Without an anchor, the next stream follows announces until SetAnchor is called.
  anchor_.reset();
}

void SessionAudio::SetPlatformAdjustsSkew(bool enabled) {
  const std::lock_guard lock(mutex_);
  playout_.rtpSkewPlatformAdjust = enabled;
}

void SessionAudio::SetLatencyOffset(uint32_t samples) {
  const std::lock_guard lock(mutex_);
  audioLatencyOffset_ = samples;
}

PacketIntake::Result SessionAudio::ReceivePacket(std::span<const uint8_t> packet, bool isRetransmit,
                                                 uint64_t now, uint16_t sourcePort) {
  const std::lock_guard lock(mutex_);
  if (!stream_) return {kStateErr};
  if (isRetransmit) ++statistics_.retransmits.receiveCount;
  return stream_->intake.ProcessPacket(packet, isRetransmit, now, sourcePort);
}

void SessionAudio::CountRetransmitRequest() {
  const std::lock_guard lock(mutex_);
  ++statistics_.retransmits.sendCount;
}

void SessionAudio::AbortFutileRetransmits(uint16_t seq, uint64_t now) {
  const std::lock_guard lock(mutex_);
  if (stream_) stream_->retransmits.AbortUpTo(seq, "FUTILE", now);
  // Counted for the session, even if no stream is left.
  ++statistics_.retransmits.futileCount;
}

void SessionAudio::ExpectStart(AirPlayFlushPoint start) {
  const std::lock_guard lock(mutex_);
  if (stream_) stream_->intake.ExpectStart(start);
}

void SessionAudio::Announce(const RTCPTimeAnnouncePacket& announce) {
  const std::lock_guard lock(mutex_);
  // Takes effect in a later Read, which knows the output's sample time, and is skipped there if an
  // anchor is set.
  announces_.Announce(announce);
  if (stream_) stream_->intake.Synchronize(announce.rtpTime);
}

void SessionAudio::SetAnchor(const AirPlayAnchor& anchor, uint64_t anchorUpTicks) {
  const std::lock_guard lock(mutex_);
  // The new anchor may lead elsewhere in the stream, and that jump must not be reported as lost
  // packets.
  if (stream_) stream_->renderer.ForgetSequence();
  anchor_.emplace(playout_, anchor, anchorUpTicks);
}

std::optional<SessionAudio::FlushResult> SessionAudio::Flush(std::optional<AirPlayFlushPoint> from,
                                                             AirPlayFlushPoint until) {
  const std::lock_guard lock(mutex_);
  if (!stream_) return std::nullopt;
  if (from) AP_LOG(gCoreLog, kLogLevelInfo, "Flushing from ts %u seq %u\n", from->ts, from->seq);
  AP_LOG(gCoreLog, kLogLevelInfo, "Flushing until ts %u seq %u\n", until.ts, until.seq);

  // Without a starting point the flush applies at once, so state tied to the running sequence is
  // dropped. With one, packets before it are still to be played, and decoder and timing must carry
  // on undisturbed.
  if (!from) {
    stream_->renderer.ForgetSequence();
    stream_->decoder->Reset();
    announces_.Restart();
    if (stream_->parameters.buffered() && anchor_) anchor_->Pause();
  }
  stream_->intake.BeginFlush(from, until);
  stream_->store.FreeRange(stream_->parameters.sequenceSpace(),
                           from ? std::optional(from->seq) : std::nullopt, until.seq);
  AP_LOG(gCoreLog, kLogLevelInfo, "Flushing receiver complete: flushSeq %u flushTS %u count %u\n", until.seq,
         until.ts, stream_->store.busyNodeCount());
  stream_->retransmits.AbortAll("flush");
  // ForgetSequence clears only the sequence number, so the last played timestamp is still there to
  // report.
  return FlushResult{stream_->renderer.lastPlayedTS(), playout_.rtpOffsetActive};
}

SessionAudio::ReadResult SessionAudio::Read(const ReadRequest& request, uint64_t now) {
  const std::lock_guard lock(mutex_);
  ReadResult result;
  // The order matters: FollowTimeline needs a stream, and it runs before the store is looked at so
  // that timing keeps up while no packets are there.
  if (!stream_ || !FollowTimeline(request, now, result) || !stream_->store.oldest()) {
    // Only the minimum is made up: minLength 2048 with a buffer of 4096 returns 2048 zero bytes.
    result.length = std::min(request.minLength, request.buffer.size());
    std::fill_n(request.buffer.begin(), result.length, 0);
    return result;
  }

  const Renderer::Result rendered = stream_->renderer.Render(
      {request.sampleTime, request.buffer, request.minLength, audioLatencyOffset_, now});
  result.length = rendered.length;
  if (rendered.played) {
    CountGlitches(rendered.glitches);
    LogBufferLevel();
  }
  return result;
}

SessionAudio::Snapshot SessionAudio::snapshot() const {
  const std::lock_guard lock(mutex_);
  Snapshot snapshot{.announced = announces_.announced(),
                    .rtpOffsetActive = playout_.rtpOffsetActive,
                    .statistics = statistics_};
  if (anchor_) snapshot.anchor = anchor_->anchor();
  if (stream_) {
    snapshot.stream = stream_->parameters;
    snapshot.receiveCount = stream_->intake.receiveCount();
    snapshot.lastPlayedTS = stream_->renderer.lastPlayedTS();
  }
  return snapshot;
}

// Lets the timing model in charge see this read. False while the timeline stands still or is unknown.
bool SessionAudio::FollowTimeline(const ReadRequest& request, uint64_t now, ReadResult& result) {
  const AirTunesClock* clock = stream_->clock.get();
  const uint32_t sampleRate = stream_->parameters.sampleRate;
  // An anchor outranks announces, so a pending one is skipped.
  if (anchor_) {
    if (announces_.pending()) announces_.Skip();
    const auto outcome = anchor_->CheckSkew(clock, {request.sampleTime, request.hostTime, sampleRate}, now);
    result.deselectSource = outcome == AnchorTimeline::Outcome::kDeselectSource;
  } else if (announces_.pending()) {
    const AirTunesTime networkTime = AirTunesClock_GetSynchronizedTimeNearUpTicks(clock, request.hostTime);
    // TakeStarved clears its flags. Asking only here makes its answer cover the whole time since
    // an announce was last processed.
    announces_.ProcessTimeAnnounce(request.sampleTime, networkTime, sampleRate,
                                   stream_->renderer.TakeStarved(), stream_->renderer.heard());
  }
  // Taken out, not copied, so a value is handed to the caller once.
  result.skewForPlatform = std::exchange(playout_.skewForPlatform, std::nullopt);
  return anchor_ ? anchor_->anchor().rate != 0 : announces_.announced();
}

void SessionAudio::CountGlitches(int glitches) {
  // The credit is tested last, so that only a read with glitches outside a flush spends it. After
  // a jump, a first read with 2 glitches is forgiven and the next one counts.
  if (glitches == 0 || stream_->intake.flushing() || std::exchange(playout_.stutterCreditPending, false)) {
    return;
  }
  statistics_.glitchTotal += glitches;
  AP_LOG(gStatsLog, kLogLevelVerbose, "Glitch: %d new, %u session\n", glitches, statistics_.glitchTotal);
}

void SessionAudio::LogBufferLevel() {
  constexpr double kAlpha = 0.25;
  constexpr double kSamplesPerMillisecond = 44.1;
  if (!LogCategoryEnabled(gStatsLog, kLogLevelNotice)) return;
  // Received minus played, in samples: 8820 is 200 ms. The average starts at the first level and
  // then moves a quarter of the way, so a level of 17640 takes it from 8820 to 11025.
  const int32_t level = SampleDifference(stream_->intake.lastRTPTS(), stream_->renderer.lastPlayedTS());
  if (level <= 0) return;
  std::optional<double>& average = statistics_.audio.bufferAvg;
  average = average ? *average + (level - *average) * kAlpha : level;
  AP_LOG(gStatsLog, kLogLevelVerbose, "RTP Buffer: %3d ms, %3.2f ms avg\n",
         static_cast<int>(level / kSamplesPerMillisecond), *average / kSamplesPerMillisecond);
}

}  // namespace airplay

#include "airplay/receiver/stream/stream_gate.h"

#include <algorithm>

#include "airplay/receiver/wire/serial_number.h"

namespace airplay {
namespace {

// How far apart two packets in a row may lie to agree: a few lost between them. Random junk agrees with a
// track once in thousands of tries, and goes on agreeing only once in tens of millions.
constexpr int kMostAgreeingGap = 8;
constexpr int kSettledAfter = 2;

int16_t Offset(uint16_t seq, uint16_t next) { return static_cast<int16_t>(seq - next); }

}  // namespace

StreamGate::StreamGate(uint32_t sampleRate, uint32_t framesPerPacket)
    : timelineReach_(std::max(kWindow * framesPerPacket, kTimelineSeconds * sampleRate)) {}

bool StreamGate::Track::Near(uint16_t seq, uint16_t from) const {
  return from == port && Offset(seq, next) > -kWindow && Offset(seq, next) < kWindow;
}

bool StreamGate::Track::Follows(uint16_t seq, uint16_t from) const {
  return from == port && Offset(seq, next) >= 0 && Offset(seq, next) < kMostAgreeingGap;
}

void StreamGate::Track::Take(uint16_t seq, uint32_t ts, std::chrono::nanoseconds now) {
  if (Offset(seq, next) >= 0) next = static_cast<uint16_t>(seq + 1);
  lastTs = ts;
  heard = now;
  agreeing = std::min(agreeing + 1, kFollowAfter);
  taken = std::min(taken + 1, kEstablishedAfter);
}

StreamGate::Verdict StreamGate::Check(uint16_t seq, uint32_t ts, std::optional<uint16_t> port,
                                      std::chrono::nanoseconds now) {
  const bool fromStream = stream_ && port == stream_->port;
  if (port && !fromStream && !Continues(seq, ts)) return {Verdict::kStray};
  if (!stream_) {
    if (!port) return {Verdict::kStray};
    stream_ = Track{*port, static_cast<uint16_t>(seq + 1), ts, now};
    // What the sender said already tells its packets from strays.
    if (promisedSeq_ || timeline_) stream_->agreeing = kSettledAfter;
    Heard(seq, ts);
    return {Verdict::kAdmit};
  }
  if (stream_->agreeing < kSettledAfter && port) return Settle(seq, ts, *port, now);

  if (stream_->Near(seq, port.value_or(stream_->port))) {
    // A resent packet says nothing of where the stream stands.
    if (port) {
      stream_->Take(seq, ts, now);
      other_.reset();
      Heard(seq, ts);
    }
    return {Verdict::kAdmit};
  }
  if (!port) return {Verdict::kStray};
  if (Verdict followed = Follow(seq, ts, *port, now); followed.kind == Verdict::kRestart) return followed;
  return {fromStream && Offset(seq, stream_->next) < 0 ? Verdict::kTooOld : Verdict::kStray};
}

bool StreamGate::Continues(uint16_t seq, uint32_t ts) const {
  if (promisedSeq_ && (Offset(seq, *promisedSeq_) < 0 || Offset(seq, *promisedSeq_) >= kWindow)) return false;
  return !timeline_ || OnTimeline(ts);
}

bool StreamGate::OnTimeline(uint32_t ts) const { return SampleDistance(ts, *timeline_) <= timelineReach_; }

// A packet of the stream's, from its port. One from before a flush says nothing of where the stream goes on.
void StreamGate::Heard(uint16_t seq, uint32_t ts) {
  if (promisedSeq_) {
    if (Offset(seq, *promisedSeq_) < 0) return;
    promisedSeq_.reset();
  }
  if (timeline_ && OnTimeline(ts)) timeline_ = ts;
}

// The first packet and one rival were both let in. The next packet near either, from its port, settles the
// stream: a real loss may come between a stream's first two packets, and the rival is as likely the stream.
StreamGate::Verdict StreamGate::Settle(uint16_t seq, uint32_t ts, uint16_t port,
                                       std::chrono::nanoseconds now) {
  const auto lastOf = [](const Track& track) { return static_cast<uint16_t>(track.next - 1); };
  if (stream_->Near(seq, port)) {
    const uint16_t kept = lastOf(*stream_);
    stream_->Take(seq, ts, now);
    Heard(seq, ts);
    if (!other_) return {Verdict::kAdmit};
    const uint16_t rival = lastOf(*other_);
    other_.reset();
    return {Verdict::kRestart, rival, kept};
  }
  if (other_ && other_->Near(seq, port)) {
    const uint16_t loser = lastOf(*stream_);
    const uint16_t kept = lastOf(*other_);
    stream_ = other_;
    stream_->Take(seq, ts, now);
    other_.reset();
    Heard(seq, ts);
    return {Verdict::kRestart, loser, kept};
  }
  if (other_) return {Verdict::kStray};
  other_ = Track{port, static_cast<uint16_t>(seq + 1), ts, now};
  return {Verdict::kRestart};
}

StreamGate::Verdict StreamGate::Follow(uint16_t seq, uint32_t ts, uint16_t port,
                                       std::chrono::nanoseconds now) {
  // A stream that has left the sender's timeline was strays, and this packet keeps to it.
  if (port != stream_->port && timeline_ && !OnTimeline(stream_->lastTs)) {
    stream_ = Track{port, static_cast<uint16_t>(seq + 1), ts, now};
    other_.reset();
    Heard(seq, ts);
    return {Verdict::kRestart};
  }
  if (other_ && other_->Follows(seq, port)) {
    other_->Take(seq, ts, now);
  } else {
    other_ = Track{port, static_cast<uint16_t>(seq + 1), ts, now};
  }
  if (other_->agreeing < kFollowAfter) return {Verdict::kStray};
  const bool playing = stream_->taken >= kEstablishedAfter && now - stream_->heard < kQuietBeforeNewPort;
  if (port != stream_->port && playing) return {Verdict::kStray};
  stream_ = other_;
  other_.reset();
  Heard(seq, ts);
  return {Verdict::kRestart};
}

void StreamGate::Expect(uint16_t seq, uint32_t ts) {
  other_.reset();
  promisedSeq_ = seq;
  timeline_ = ts;
  if (stream_) stream_->next = seq;
}

// Some senders' RECORD names a sequence number that their packets do not start at; their timeline tells.
void StreamGate::Synchronize(uint32_t ts) {
  timeline_ = ts;
  promisedSeq_.reset();
}

bool StreamGate::Belongs(uint16_t seq, uint32_t ts, uint16_t port) const {
  return stream_ && stream_->Near(seq, port) && Offset(seq, stream_->next) < 0 && !OffTimeline(ts);
}

std::optional<uint16_t> StreamGate::Awaited() const {
  if (promisedSeq_) return promisedSeq_;
  if (stream_) return stream_->next;
  return std::nullopt;
}

}  // namespace airplay

#include "airplay/receiver/stream/stream_gate.h"

#include <algorithm>

namespace airplay {
namespace {

// How far apart two packets in a row may lie to agree: a few lost between them. Random junk agrees with a
// track once in thousands of tries, and goes on agreeing only once in tens of millions.
constexpr int kMostAgreeingGap = 8;
constexpr int kSettledAfter = 2;

int16_t Offset(uint16_t seq, uint16_t next) { return static_cast<int16_t>(seq - next); }

}  // namespace

bool StreamGate::Track::Near(uint16_t seq, uint16_t from) const {
  return from == port && Offset(seq, next) > -kWindow && Offset(seq, next) < kWindow;
}

bool StreamGate::Track::Follows(uint16_t seq, uint16_t from) const {
  return from == port && Offset(seq, next) >= 0 && Offset(seq, next) < kMostAgreeingGap;
}

void StreamGate::Track::Take(uint16_t seq, std::chrono::nanoseconds now) {
  if (Offset(seq, next) >= 0) next = static_cast<uint16_t>(seq + 1);
  heard = now;
  agreeing = std::min(agreeing + 1, kFollowAfter);
  taken = std::min(taken + 1, kEstablishedAfter);
}

StreamGate::Verdict StreamGate::Check(uint16_t seq, std::optional<uint16_t> port,
                                      std::chrono::nanoseconds now) {
  if (!stream_) {
    if (!port) return {Verdict::kStray};
    stream_ = Track{*port, static_cast<uint16_t>(seq + 1), now};
    return {Verdict::kAdmit};
  }
  if (stream_->agreeing < kSettledAfter && port) return Settle(seq, *port, now);

  const bool ours = !port || *port == stream_->port;
  if (stream_->Near(seq, port.value_or(stream_->port))) {
    // A resent packet says nothing of where the stream stands.
    if (port) {
      stream_->Take(seq, now);
      other_.reset();
    }
    return {Verdict::kAdmit};
  }
  if (!port) return {Verdict::kStray};
  if (Verdict followed = Follow(seq, *port, now); followed.kind == Verdict::kRestart) return followed;
  return {ours && Offset(seq, stream_->next) < 0 ? Verdict::kTooOld : Verdict::kStray};
}

// The first packet and one rival were both let in. The next packet near either, from its port, settles the
// stream: a real loss may come between a stream's first two packets, and the rival is as likely the stream.
StreamGate::Verdict StreamGate::Settle(uint16_t seq, uint16_t port, std::chrono::nanoseconds now) {
  const auto lastOf = [](const Track& track) { return static_cast<uint16_t>(track.next - 1); };
  if (stream_->Near(seq, port)) {
    const uint16_t kept = lastOf(*stream_);
    stream_->Take(seq, now);
    if (!other_) return {Verdict::kAdmit};
    const uint16_t rival = lastOf(*other_);
    other_.reset();
    return {Verdict::kRestart, rival, kept};
  }
  if (other_ && other_->Near(seq, port)) {
    const uint16_t loser = lastOf(*stream_);
    const uint16_t kept = lastOf(*other_);
    stream_ = other_;
    stream_->Take(seq, now);
    other_.reset();
    return {Verdict::kRestart, loser, kept};
  }
  if (other_) return {Verdict::kStray};
  other_ = Track{port, static_cast<uint16_t>(seq + 1), now};
  return {Verdict::kRestart};
}

StreamGate::Verdict StreamGate::Follow(uint16_t seq, uint16_t port, std::chrono::nanoseconds now) {
  if (other_ && other_->Follows(seq, port)) {
    other_->Take(seq, now);
  } else {
    other_ = Track{port, static_cast<uint16_t>(seq + 1), now};
  }
  if (other_->agreeing < kFollowAfter) return {Verdict::kStray};
  const bool playing = stream_->taken >= kEstablishedAfter && now - stream_->heard < kQuietBeforeNewPort;
  if (port != stream_->port && playing) return {Verdict::kStray};
  stream_ = other_;
  other_.reset();
  return {Verdict::kRestart};
}

void StreamGate::ExpectNext(uint16_t seq) {
  other_.reset();
  if (stream_) stream_->next = seq;
}

}  // namespace airplay

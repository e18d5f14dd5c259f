#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace airplay {

// Tells the packets of a realtime stream from strays: a datagram from another port of the sender's host, a
// lone packet far from the stream's sequence, a late one of an earlier stream. A stray is dropped before
// it can move any state of the stream (duplicate window, losses, resend requests, the packet store).
//
// A packet belongs to the stream when it comes from the stream's port and lies less than kWindow from its
// next sequence number, either way. The sender says where its stream goes on over links that nobody else
// can use: RECORD and FLUSH name the next sequence number and RTP time, and the sync packets on the connected
// control socket where its timeline stands. Once it has, a packet from any port but the stream's that does
// not continue that (a sequence number at or up to kWindow after the one named, until the stream has brought
// it; an RTP time within the timeline's reach) is a stray from its first packet on, and the first packet that
// does continue it settles the stream's port at once.
//
// Where the sender has said nothing, the first two packets from one port that agree settle the stream: until
// then a second source is let in beside the first, and the one of them that goes on first loses the other's
// packet. A sender that really moves on later (a new sequence without a flush, a new port) is followed once
// kFollowAfter packets in a row from one port agree with each other, none of the stream's coming between
// them. Once the stream has brought kEstablishedAfter packets, a new port must also wait until the stream's
// own has been quiet for kQuietBeforeNewPort, so that a few forged packets from the sender's host cannot take
// a stream that plays. A stream that has left the sender's timeline, as a run of strays that came before
// anything was said has, gives way at once to a packet from another port that keeps to it. `now` is any
// monotonic clock. Not thread-safe.
class StreamGate {
 public:
  static constexpr int kWindow = 512;  // As far back as the duplicate filter can tell.
  static constexpr int kFollowAfter = 3;
  static constexpr uint32_t kEstablishedAfter = 2 * kFollowAfter;
  static constexpr std::chrono::nanoseconds kQuietBeforeNewPort = std::chrono::seconds(1);
  // A sender's packets run ahead of its sync packets by its latency, and a stream's window of packets may
  // span more than that.
  static constexpr uint32_t kTimelineSeconds = 8;

  struct Verdict {
    enum Kind {
      kAdmit,
      kRestart,  // Admit, as the first of a sequence that the receiver's bookkeeping must start again from.
      kTooOld,   // From the stream's port, but too far behind to tell from a duplicate.
      kStray,
    };
    Kind kind = kAdmit;
    std::optional<uint16_t> disowned;  // With kRestart: an admitted packet that turned out to be a stray.
    std::optional<uint16_t> lastKept;  // With kRestart: the stream's packet already admitted, if any.
  };

  StreamGate(uint32_t sampleRate, uint32_t framesPerPacket);

  // `port` is the datagram's source port; none for a packet that the sender resent on the control port,
  // which can only belong to the stream and never starts a sequence. `ts` is its RTP time.
  Verdict Check(uint16_t seq, uint32_t ts, std::optional<uint16_t> port, std::chrono::nanoseconds now);

  // The sender goes on at `seq` and RTP time `ts`, from the port that it has used if it has sent before.
  void Expect(uint16_t seq, uint32_t ts);

  // A sync packet of the sender's puts its timeline at RTP time `ts`; from then on the timeline alone tells
  // its packets, whatever sequence number it named.
  void Synchronize(uint32_t ts);

  // The sequence number that the stream goes on at: the one that the sender named until its stream brings
  // it, else the one after the stream's newest. None before either is known.
  std::optional<uint16_t> Awaited() const;

  // Whether the sender has said nothing yet of where its stream goes on, so that a stray may still turn out
  // to be its own once it does.
  bool saidNothing() const { return !promisedSeq_ && !timeline_; }

  // Whether the sender has said where its timeline stands, and RTP time `ts` lies beyond its reach.
  bool OffTimeline(uint32_t ts) const { return timeline_ && !OnTimeline(ts); }

  // Whether a packet let in earlier would belong to the stream as it stands now: from its port, before its
  // next sequence number, on the sender's timeline if known.
  bool Belongs(uint16_t seq, uint32_t ts, uint16_t port) const;

 private:
  struct Track {
    uint16_t port = 0;
    uint16_t next = 0;
    uint32_t lastTs = 0;               // Of the last packet from its port that it took.
    std::chrono::nanoseconds heard{};  // When that came.
    int agreeing = 1;                  // Packets in a row that agree.
    uint32_t taken = 1;                // Up to kEstablishedAfter.

    bool Near(uint16_t seq, uint16_t from) const;     // Could be of this track.
    bool Follows(uint16_t seq, uint16_t from) const;  // Comes next, or nearly.
    void Take(uint16_t seq, uint32_t ts, std::chrono::nanoseconds now);
  };

  bool Continues(uint16_t seq, uint32_t ts) const;
  bool OnTimeline(uint32_t ts) const;
  void Heard(uint16_t seq, uint32_t ts);
  Verdict Settle(uint16_t seq, uint32_t ts, uint16_t port, std::chrono::nanoseconds now);
  Verdict Follow(uint16_t seq, uint32_t ts, uint16_t port, std::chrono::nanoseconds now);

  const uint32_t timelineReach_;
  std::optional<Track> stream_;
  // Before the stream has settled, an admitted rival; after, a sender moving on.
  std::optional<Track> other_;
  std::optional<uint16_t> promisedSeq_;  // Named by the sender, until its stream brings it or it syncs.
  std::optional<uint32_t> timeline_;     // Said by the sender, then moved on by its stream.
};

}  // namespace airplay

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
// next sequence number, either way. Which port and sequence those are, the first two packets from one port
// that agree settle: until then a second source is let in beside the first, and the one of them that goes
// on first loses the other's packet. A sender that really moves on later (a new sequence without a flush, a
// new port) is followed once kFollowAfter packets in a row from one port agree with each other, none of the
// stream's coming between them. Once the stream has brought kEstablishedAfter packets, a new port must also
// wait until the stream's own has been quiet for kQuietBeforeNewPort, so that a few forged packets from the
// sender's host cannot take a stream that plays, while a stray run that came before the stream's first
// packet cannot keep it out. A flush says where the sequence goes on, so that needs no such wait. `now` is
// any monotonic clock.
// Not thread-safe.
class StreamGate {
 public:
  static constexpr int kWindow = 512;  // As far back as the duplicate filter can tell.
  static constexpr int kFollowAfter = 3;
  static constexpr uint32_t kEstablishedAfter = 2 * kFollowAfter;
  static constexpr std::chrono::nanoseconds kQuietBeforeNewPort = std::chrono::seconds(1);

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

  // `port` is the datagram's source port; none for a packet that the sender resent on the control port,
  // which can only belong to the stream and never starts a sequence.
  Verdict Check(uint16_t seq, std::optional<uint16_t> port, std::chrono::nanoseconds now);

  // The sender resumes at `seq`, from the port that it has used.
  void ExpectNext(uint16_t seq);

 private:
  struct Track {
    uint16_t port = 0;
    uint16_t next = 0;
    std::chrono::nanoseconds heard{};  // When the last packet from its port that it took came.
    int agreeing = 1;                  // Packets in a row that agree.
    uint32_t taken = 1;                // Up to kEstablishedAfter.

    bool Near(uint16_t seq, uint16_t from) const;     // Could be of this track.
    bool Follows(uint16_t seq, uint16_t from) const;  // Comes next, or nearly.
    void Take(uint16_t seq, std::chrono::nanoseconds now);
  };

  Verdict Settle(uint16_t seq, uint16_t port, std::chrono::nanoseconds now);
  Verdict Follow(uint16_t seq, uint16_t port, std::chrono::nanoseconds now);

  std::optional<Track> stream_;
  // Before the stream has settled, an admitted rival; after, a sender moving on.
  std::optional<Track> other_;
};

}  // namespace airplay

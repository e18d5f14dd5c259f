#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "airplay/receiver/stream/duplicate_filter.h"
#include "airplay/receiver/stream/packet_store.h"
#include "airplay/receiver/stream/retransmit_tracker.h"
#include "airplay/receiver/stream/statistics.h"
#include "airplay/receiver/stream/stream_gate.h"
#include "airplay/receiver/wire/rtp_packets.h"
#include "airplay/receiver/wire/stream_parameters.h"
#include "airplay/support/base/status.h"
#include "utility/once_per_interval.h"

namespace airplay {

// The way from the socket into the packet store: drops strays, duplicates and flushed packets, notices
// losses, and files the rest. `now` is up-ticks. Not thread-safe.
class PacketIntake {
 public:
  struct Result {
    // kNoMemoryErr: a buffered stream's pool is full, nothing has changed, offer the packet again later.
    // Any other error (kSizeErr, kUnexpectedErr for a stray, kDuplicateErr, kSkipErr) means that the packet
    // was dropped.
    OSStatus status = kNoErr;
    RetransmitRequests requests;
  };

  PacketIntake(const StreamParameters& parameters, PacketStore& store, RetransmitTracker& retransmits,
               StreamStatistics& statistics);

  // `sourcePort` is the port that a datagram came from; it does not matter for a packet resent on the
  // control port, nor on a buffered stream's connection.
  Result ProcessPacket(std::span<const uint8_t> packet, bool isRetransmit, uint64_t now,
                       uint16_t sourcePort = 0);

  // Drops arriving packets until one at or after `until` comes, except those before `from`.
  void BeginFlush(std::optional<AirPlayFlushPoint> from, AirPlayFlushPoint until);

  // What the sender has said of its realtime stream over links that only it can use: where the stream
  // begins (RECORD), and where its timeline stands (a sync packet). Others' packets that do not continue
  // that are strays.
  void ExpectStart(AirPlayFlushPoint start);
  void Synchronize(uint32_t rtpTime);

  bool flushing() const { return flush_.has_value(); }
  uint32_t receiveCount() const { return receiveCount_; }
  uint32_t lastRTPTS() const { return lastRTPTS_; }

 private:
  struct Flush {
    std::optional<AirPlayFlushPoint> from;
    AirPlayFlushPoint until;
  };

  Result ProcessRealtimePacket(std::span<const uint8_t> packet, RTPHeader header, bool isRetransmit,
                               uint64_t now, uint16_t sourcePort);
  // kNoErr when the gate lets the packet in, else why it was dropped.
  OSStatus PassGate(std::span<const uint8_t> packet, RTPHeader header, std::optional<uint16_t> sourcePort,
                    uint64_t now);
  OSStatus ProcessBufferedPacket(std::span<const uint8_t> packet, RTPHeader header);
  OSStatus FileRealtimePacket(std::span<const uint8_t> packet, RTPHeader header);
  void Hold(std::span<const uint8_t> packet, RTPHeader header, uint16_t port);
  void FileHeld();
  void FreeHeldOffTimeline();
  void ReleaseHeld();
  bool FreeOldestHeld();
  void TrackLosses(RTPHeader header, uint64_t now);
  void CountPacket();
  bool PassesFlush(RTPHeader header);

  const StreamParameters& parameters_;
  PacketStore& store_;
  RetransmitTracker& retransmits_;
  StreamStatistics& statistics_;
  StreamGate gate_;
  DuplicateFilter duplicates_;
  orvik::OncePerInterval strayComplaints_;
  std::optional<Flush> flush_;
  // Strays that came while the sender had said nothing of its stream: nodes of the store, not filed, in a
  // ring from the oldest at heldHead_. A sender whose first sync packet follows its first packets, while
  // another port of its host held the gate, would otherwise lose all that it had sent before it. An older
  // sender's packets run some two seconds, 250 packets, ahead of its clock; half the store's nodes.
  static constexpr size_t kMostHeld = 256;
  struct HeldPacket {
    AirTunesBufferNode* node = nullptr;  // Its seq and ts are the packet's.
    uint16_t port = 0;
  };
  HeldPacket& HeldAt(size_t index) { return held_[(heldHead_ + index) % kMostHeld]; }
  std::array<HeldPacket, kMostHeld> held_{};
  size_t heldHead_ = 0;
  size_t heldCount_ = 0;
  uint32_t receiveCount_ = 0;  // Zero until the first packet, and again after a whole flush.
  uint32_t lastRTPSeq_ = 0;
  uint32_t lastRTPTS_ = 0;
};

}  // namespace airplay

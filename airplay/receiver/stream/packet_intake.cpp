#include "airplay/receiver/stream/packet_intake.h"

#include <algorithm>

#include "airplay/receiver/log_categories.h"
#include "airplay/support/base/ticks.h"

namespace airplay {
namespace {

// A longer gap is not worth asking for: it would be over before the answers had come.
constexpr uint32_t kRetransmitMaxLoss = 128;

void Fill(AirTunesBufferNode& node, std::span<const uint8_t> packet, RTPHeader header) {
  std::copy(packet.begin(), packet.end(), node.data.begin());
  node.seq = header.seq;
  node.ts = header.ts;
}

}  // namespace

PacketIntake::PacketIntake(const StreamParameters& parameters, PacketStore& store,
                           RetransmitTracker& retransmits, StreamStatistics& statistics)
    : parameters_(parameters),
      store_(store),
      retransmits_(retransmits),
      statistics_(statistics),
      gate_(parameters.sampleRate, parameters.framesPerPacket) {}

PacketIntake::Result PacketIntake::ProcessPacket(std::span<const uint8_t> packet, bool isRetransmit,
                                                 uint64_t now, uint16_t sourcePort) {
  std::optional<RTPHeader> header = ParseRTPHeader(packet);
  if (!header || packet.size() > parameters_.nodeBufferSize()) return {kSizeErr};
  if (parameters_.buffered()) return {ProcessBufferedPacket(packet, *header)};
  header->seq = static_cast<uint16_t>(header->seq);
  return ProcessRealtimePacket(packet, *header, isRetransmit, now, sourcePort);
}

void PacketIntake::BeginFlush(std::optional<AirPlayFlushPoint> from, AirPlayFlushPoint until) {
  ReleaseHeld();
  if (!from) {
    receiveCount_ = 0;
    if (!parameters_.buffered()) gate_.Expect(static_cast<uint16_t>(until.seq), until.ts);
  }
  flush_ = Flush{from, until};
}

void PacketIntake::ExpectStart(AirPlayFlushPoint start) {
  ReleaseHeld();
  if (!parameters_.buffered()) gate_.Expect(static_cast<uint16_t>(start.seq), start.ts);
}

void PacketIntake::Synchronize(uint32_t rtpTime) {
  if (parameters_.buffered()) return;
  gate_.Synchronize(rtpTime);
  FreeHeldOffTimeline();
}

PacketIntake::Result PacketIntake::ProcessRealtimePacket(std::span<const uint8_t> packet, RTPHeader header,
                                                         bool isRetransmit, uint64_t now,
                                                         uint16_t sourcePort) {
  const auto seq = static_cast<uint16_t>(header.seq);
  const auto port = isRetransmit ? std::nullopt : std::optional(sourcePort);
  if (const OSStatus refusal = PassGate(packet, header, port, now)) return {refusal};
  if (!duplicates_.Admit(seq)) {
    if (!parameters_.redundantAudio) AP_LOG(gStatsLog, kLogLevelInfo, "### Duplicate packet seq %u\n", seq);
    return {kDuplicateErr};
  }

  Result result;
  if (!isRetransmit) {
    TrackLosses(header, now);
    CountPacket();
  }
  if (!parameters_.redundantAudio) {
    retransmits_.Arrived(seq, isRetransmit, now);
    result.requests = retransmits_.TakeDueRequests(now);
  }
  result.status = PassesFlush(header) ? FileRealtimePacket(packet, header) : kSkipErr;
  return result;
}

// A stray would otherwise become the duplicate filter's newest packet, and turn the stream's own packets into
// duplicates until the stream caught up with it.
OSStatus PacketIntake::PassGate(std::span<const uint8_t> packet, RTPHeader header,
                                std::optional<uint16_t> sourcePort, uint64_t now) {
  const auto seq = static_cast<uint16_t>(header.seq);
  const auto sinceEpoch = std::chrono::nanoseconds(UpTicksToNanoseconds(now));
  const StreamGate::Verdict verdict = gate_.Check(seq, header.ts, sourcePort, sinceEpoch);
  if (verdict.kind == StreamGate::Verdict::kAdmit) return kNoErr;
  if (verdict.kind == StreamGate::Verdict::kRestart) {
    if (verdict.disowned) {
      ++statistics_.strayPackets;
      store_.FreeSeq(*verdict.disowned);
    }
    AP_LOG(gStatsLog, kLogLevelNotice, "Taking seq %u from port %u as the stream's\n", seq, *sourcePort);
    // What lies between the stream's packet already in and this one is a loss like any other.
    duplicates_ = {};
    if (verdict.lastKept) duplicates_.Admit(*verdict.lastKept);
    lastRTPSeq_ = verdict.lastKept.value_or(static_cast<uint16_t>(seq - 1));
    retransmits_.AbortAll("NEW SEQUENCE");
    FileHeld();
    return kNoErr;
  }

  const uint32_t total = ++statistics_.strayPackets;
  if (const auto heldBack = strayComplaints_.Take(orvik::OncePerInterval::Clock::time_point(sinceEpoch))) {
    // What the stream waits for, which the last packet taken does not tell before the first.
    const std::optional<uint16_t> awaited = gate_.Awaited();
    AP_LOG(gStatsLog, kLogLevelNotice,
           "### Dropped stray packet seq %u from port %u, next seq %s; %u in all, %llu more unlogged\n", seq,
           sourcePort.value_or(0), awaited ? std::to_string(*awaited) : std::string("unknown"), total,
           static_cast<unsigned long long>(*heldBack));
  }
  if (verdict.kind == StreamGate::Verdict::kTooOld) return kDuplicateErr;
  if (sourcePort && gate_.saidNothing()) Hold(packet, header, *sourcePort);
  return kUnexpectedErr;
}

void PacketIntake::Hold(std::span<const uint8_t> packet, RTPHeader header, uint16_t port) {
  if (heldCount_ == kMostHeld) FreeOldestHeld();
  AirTunesBufferNode* node = store_.NewNode(packet.size());
  if (!node) return;
  Fill(*node, packet, header);
  HeldAt(heldCount_++) = {node, port};
}

// The gate has just taken a new stream: what it would have let in of it before comes first.
void PacketIntake::FileHeld() {
  if (heldCount_ == 0) return;
  uint32_t filed = 0;
  for (size_t index = 0; index < heldCount_; ++index) {
    AirTunesBufferNode& node = *HeldAt(index).node;
    const auto seq = static_cast<uint16_t>(node.seq);
    if (!gate_.Belongs(seq, node.ts, HeldAt(index).port) || !duplicates_.Admit(seq) ||
        !store_.InsertByTimestamp(node)) {
      store_.FreeNode(node);
      continue;
    }
    --statistics_.strayPackets;
    CountPacket();
    ++filed;
  }
  AP_LOG(gStatsLog, kLogLevelNotice, "Filed %u of %u packets held back as strays\n", filed,
         static_cast<uint32_t>(heldCount_));
  heldHead_ = heldCount_ = 0;
}

// Nothing is held once the sender has synced, and what is off its timeline will never be filed: its nodes
// are the stream's again, rather than until the next RECORD or flush.
void PacketIntake::FreeHeldOffTimeline() {
  size_t kept = 0;
  for (size_t index = 0; index < heldCount_; ++index) {
    const HeldPacket held = HeldAt(index);
    if (gate_.OffTimeline(held.node->ts)) {
      store_.FreeNode(*held.node);
    } else {
      HeldAt(kept++) = held;
    }
  }
  heldCount_ = kept;
}

void PacketIntake::ReleaseHeld() {
  while (FreeOldestHeld()) {
  }
}

bool PacketIntake::FreeOldestHeld() {
  if (heldCount_ == 0) return false;
  store_.FreeNode(*HeldAt(0).node);
  heldHead_ = (heldHead_ + 1) % kMostHeld;
  --heldCount_;
  return true;
}

OSStatus PacketIntake::ProcessBufferedPacket(std::span<const uint8_t> packet, RTPHeader header) {
  AirTunesBufferNode* node = store_.NewNode(packet.size());
  if (!node) return kNoMemoryErr;

  const uint32_t expected = kBufferedSequence.Next(lastRTPSeq_);
  if (lastRTPSeq_ != 0 && header.seq != expected) {
    const int32_t delta = SampleDifference(header.seq, expected);
    AP_LOG(gStatsLog, kLogLevelNotice, "%s: unexpected Seq=%u(0x%x). Expected %u(0x%x) Delta %ld(0x%lx)\n",
           "_GeneralAudioProcessPacket", header.seq, header.seq, expected, expected, delta, delta);
  }
  lastRTPSeq_ = header.seq;
  lastRTPTS_ = header.ts;
  CountPacket();

  if (!PassesFlush(header)) {
    store_.FreeNode(*node);
    return kSkipErr;
  }
  Fill(*node, packet, header);
  store_.Append(*node);
  return kNoErr;
}

OSStatus PacketIntake::FileRealtimePacket(std::span<const uint8_t> packet, RTPHeader header) {
  AirTunesBufferNode* node = store_.NewNode(packet.size());
  while (!node && FreeOldestHeld()) node = store_.NewNode(packet.size());
  if (!node && store_.oldest()) {
    AP_LOG(gStatsLog, kLogLevelWarning, "### No free buffer nodes. Stealing oldest busy node.\n");
    store_.FreeNode(*store_.oldest());
    node = store_.NewNode(packet.size());
  }
  if (!node) return kNoResourcesErr;

  Fill(*node, packet, header);
  if (store_.InsertByTimestamp(*node)) return kNoErr;
  store_.FreeNode(*node);
  return kDuplicateErr;
}

void PacketIntake::TrackLosses(RTPHeader header, uint64_t now) {
  const uint32_t expected = kRealtimeSequence.Next(lastRTPSeq_);
  if (receiveCount_ > 0 && kRealtimeSequence.Precedes(header.seq, expected)) {
    if (header.seq != lastRTPSeq_ && !parameters_.redundantAudio) {
      AP_LOG(gStatsLog, kLogLevelInfo, "### Misordered packet seq %u -> %u\n", lastRTPSeq_, header.seq);
    }
    return;
  }
  lastRTPSeq_ = header.seq;
  lastRTPTS_ = header.ts;
  if (receiveCount_ == 0 || header.seq == expected) return;

  const uint32_t lost = kRealtimeSequence.Distance(expected, header.seq);
  const uint32_t total = statistics_.audio.lostPackets += lost;
  statistics_.maxBurstLoss = std::max(statistics_.maxBurstLoss, lost);
  if (lost > kRetransmitMaxLoss) {
    AP_LOG(gStatsLog, kLogLevelNotice, "### Burst packet loss %u-%u (+%u, %u total)\n", expected, header.seq,
           lost, total);
    ++statistics_.bigLossCount;
    retransmits_.AbortAll("BURST");
    return;
  }
  AP_LOG(gStatsLog, kLogLevelNotice, "### Lost packets %u-%u (+%u, %u total)\n", expected, header.seq, lost,
         total);
  if (!parameters_.redundantAudio) {
    retransmits_.Schedule(static_cast<uint16_t>(expected), static_cast<uint16_t>(lost), now);
  }
}

void PacketIntake::CountPacket() {
  if (++receiveCount_ == 0) receiveCount_ = 1;
}

bool PacketIntake::PassesFlush(RTPHeader header) {
  if (!flush_) return true;
  const SequenceSpace space = parameters_.sequenceSpace();
  const AirPlayFlushPoint until = flush_->until;
  if (!space.Precedes(header.seq, until.seq)) {
    AP_LOG(gCoreLog, kLogLevelInfo,
           "ProcessPkt Flush Complete flushSeq %u flushTS %u count %u Seq # %u TS %u\n", until.seq, until.ts,
           store_.busyNodeCount(), header.seq, header.ts);
    flush_.reset();
    receiveCount_ = 1;
    return true;
  }
  if (flush_->from && space.Precedes(header.seq, flush_->from->seq)) return true;
  AP_LOG(gCoreLog, kLogLevelChatty, "ProcessPkt Flush pkt flushSeq %u flushTS %u count %u Seq # %u TS %u\n",
         until.seq, until.ts, store_.busyNodeCount(), header.seq, header.ts);
  return false;
}

}  // namespace airplay

#include "airplay/receiver/stream/packet_intake.h"

#include <algorithm>

#include "airplay/receiver/log_categories.h"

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
    : parameters_(parameters), store_(store), retransmits_(retransmits), statistics_(statistics) {}

PacketIntake::Result PacketIntake::ProcessPacket(std::span<const uint8_t> packet, bool isRetransmit,
                                                 uint64_t now) {
  std::optional<RTPHeader> header = ParseRTPHeader(packet);
  if (!header || packet.size() > parameters_.nodeBufferSize()) return {kSizeErr};
  if (parameters_.buffered()) return {ProcessBufferedPacket(packet, *header)};
  header->seq = static_cast<uint16_t>(header->seq);
  return ProcessRealtimePacket(packet, *header, isRetransmit, now);
}

void PacketIntake::BeginFlush(std::optional<AirPlayFlushPoint> from, AirPlayFlushPoint until) {
  if (!from) receiveCount_ = 0;
  flush_ = Flush{from, until};
}

PacketIntake::Result PacketIntake::ProcessRealtimePacket(std::span<const uint8_t> packet, RTPHeader header,
                                                         bool isRetransmit, uint64_t now) {
  const auto seq = static_cast<uint16_t>(header.seq);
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

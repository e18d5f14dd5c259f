// What the intake keeps of the store's nodes, seen from the store.

#include "airplay/receiver/stream/packet_intake.h"

#include <gtest/gtest.h>

#include <vector>

#include "airplay/receiver/tests/fakes.h"

namespace airplay {
namespace {

constexpr size_t kNodes = 16;
constexpr uint16_t kSenderPort = 6000;
constexpr uint16_t kOtherPort = 6010;
constexpr uint32_t kFrames = 352;

class PacketIntakeTest : public testing::Test {
 protected:
  OSStatus Send(uint32_t seq, uint32_t ts, uint16_t port) {
    return intake_.ProcessPacket(MakeRTPPacket(seq, ts, Bytes(4 * kFrames, 0x55)), false, 0, port).status;
  }

  // The nodes that a packet could still have.
  size_t FreeNodes() {
    std::vector<AirTunesBufferNode*> taken;
    while (AirTunesBufferNode* node = store_.NewNode(parameters_.nodeBufferSize())) taken.push_back(node);
    for (AirTunesBufferNode* node : taken) store_.FreeNode(*node);
    return taken.size();
  }

  const StreamParameters parameters_ = {.compressionType = AirPlayCompressionType::kPCM};
  PacketStore store_ = PacketStore::WithFixedNodes(kNodes, parameters_.nodeBufferSize());
  StreamStatistics statistics_;
  RetransmitTracker retransmits_{statistics_.retransmits};
  PacketIntake intake_{parameters_, store_, retransmits_, statistics_};
};

// Strays are held back while the sender has said nothing of its stream, in case they turn out to be its own;
// once its sync packet shows that they are not, their nodes are the stream's again.
TEST_F(PacketIntakeTest, WhatWasHeldBackOffTheSendersTimelineIsFreedOnceItSyncs) {
  constexpr uint32_t kSent = 8;
  constexpr uint32_t kJunk = 5;
  const auto ts = [](uint32_t packet) { return 1000 + packet * kFrames; };
  for (uint32_t packet = 0; packet < kSent; ++packet)
    ASSERT_EQ(Send(100 + packet, ts(packet), kSenderPort), kNoErr);
  for (uint32_t junk = 0; junk < kJunk; ++junk) {
    EXPECT_EQ(Send(30000 + 1000 * junk, 0x12345678 + junk, kOtherPort), kUnexpectedErr) << junk;
  }
  EXPECT_EQ(FreeNodes(), kNodes - kSent - kJunk);

  intake_.Synchronize(ts(kSent));
  EXPECT_EQ(FreeNodes(), kNodes - kSent);
  EXPECT_EQ(Send(100 + kSent, ts(kSent), kSenderPort), kNoErr);
  EXPECT_EQ(statistics_.strayPackets, kJunk);
}

}  // namespace
}  // namespace airplay

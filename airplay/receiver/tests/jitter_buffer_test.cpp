/*
 * Drives the jitter buffer by hand: packets go in through nodes taken from its pool, and PCM comes
 * out once a clock that the tests advance has passed the delay. Packets are prepared apart from
 * the calling thread, so a test waits for the expected frame count before it moves the clock or
 * reads. Each packet's bytes carry its number, which shows what was played, while zero means
 * silence.
 */
#include "airplay/receiver/stream/jitter_buffer.h"

#include <gmock/gmock.h>

#include "airplay/receiver/tests/fakes.h"

namespace airplay {
namespace {

using testing::Each;

// Lies 256 frames before the wrap, so packet 1 already starts at 352 - 256 = 96.
constexpr uint32_t kFirstTS = 0xFFFFFF00;
constexpr uint32_t kFrames = 352;

class JitterBufferTest : public testing::Test {
 protected:
  void Init(uint32_t bufferMs) {
    const auto format = AirPlayAudioFormatToPCM(kAirPlayAudioFormat_PCM_44KHz_16Bit_Stereo);
    ASSERT_EQ(RTPJitterBuffer::Init(
                  {.input = *format, .bufferMs = bufferMs, .clock = [this] { return now_; }}, buffer_),
              kNoErr);
  }

  // Every byte of packet n is n + 1.
  OSStatus Put(uint8_t packet) {
    const Bytes bytes = MakeRTPPacket(packet, kFirstTS + packet * kFrames, Bytes(kFrames * 4, packet + 1));
    const RTPJitterBuffer::Node node = buffer_->GetFreeNode().value();
    std::ranges::copy(bytes, node->packet.begin());
    node->len = bytes.size();
    const OSStatus err = buffer_->PutBusyNode(node);
    // A refused node still belongs to the caller and has to go back to the pool.
    if (err) buffer_->PutFreeNode(node);
    return err;
  }

  void AwaitPrepared(uint32_t frames) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (buffer_->PreparedSamples() != frames) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline);
      std::this_thread::yield();
    }
  }

  Bytes Read(uint32_t frames = kFrames) {
    // The filler is neither silence nor a packet's value in these tests, so bytes that Read leaves
    // untouched show up.
    Bytes pcm(frames * 4, 0xAA);
    buffer_->Read(pcm);
    return pcm;
  }

  uint64_t now_ = 1;
  std::unique_ptr<RTPJitterBuffer> buffer_;
};

TEST_F(JitterBufferTest, HasNodesForTwiceItsDelay) {
  // Twice 2000 ms is 176,400 frames, or 502 packets when rounded up. Twice 100 ms would need only
  // 26, so the 50 is a lower bound.
  for (const auto& [bufferMs, expected] : {std::pair(2000, 502), std::pair(100, 50)}) {
    Init(bufferMs);
    int nodes = 0;
    while (buffer_->GetFreeNode()) ++nodes;
    EXPECT_EQ(nodes, expected);
  }
}

TEST_F(JitterBufferTest, PlaysAfterItsDelayFillsGapsAndBuffersAgainWhenEmpty) {
  Init(100);
  for (const uint8_t packet : {0, 1, 3}) EXPECT_EQ(Put(packet), kNoErr);
  AwaitPrepared(4 * kFrames);
  EXPECT_EQ(Put(3), kDuplicateErr);
  // The gap left by packet 2 was filled when 3 was prepared, so 2 now comes too late.
  EXPECT_EQ(Put(2), kOrderErr);
  EXPECT_THAT(Read(), Each(0));

  now_ += MillisecondsToUpTicks(100);
  EXPECT_THAT(Read(100), Each(1));
  // Drops 352 frames from where reading stands: from frame 100 to frame 452, which is 100 into
  // packet 1. Its other 252 frames come next.
  buffer_->Reset(kFrames);
  EXPECT_THAT(Read(kFrames - 100), Each(2));
  for (const int expected : {0, 4, 0}) EXPECT_THAT(Read(), Each(expected));

  Put(9);
  AwaitPrepared(kFrames);
  EXPECT_THAT(Read(), Each(0));
  now_ += MillisecondsToUpTicks(100);
  EXPECT_THAT(Read(), Each(10));
}

TEST_F(JitterBufferTest, DiscardsABacklogRatherThanPlayingLate) {
  Init(100);
  // These 40 packets last some 320 ms. Keeping the newest 25 drops packets 0 to 14, and packet 15
  // is filled with 16.
  for (uint8_t packet = 0; packet < 40; ++packet) Put(packet);
  AwaitPrepared(40 * kFrames);
  now_ += MillisecondsToUpTicks(100);
  EXPECT_THAT(Read(), Each(16));  // 200 ms are 25 packets.
}

}  // namespace
}  // namespace airplay

/*
 * Replaces the program's global allocation functions with counting ones, then plays a stream
 * through SessionAudio and expects no allocation on the playing thread once it has warmed up. The
 * sender's clock runs slightly fast, so that the resampling path is covered too.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "airplay/receiver/stream/session_audio.h"
#include "airplay/receiver/tests/fakes.h"

namespace {

// One count per thread, so that allocations made by other threads do not disturb the result.
thread_local int allocations = 0;

}  // namespace

void* operator new(size_t size) {
  ++allocations;
  return std::malloc(size);
}
// Blocks now come from malloc, so both forms of delete must hand them to free.
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, size_t) noexcept { std::free(block); }

namespace airplay {
namespace {

TEST(ReadOut, AllocatesNothingWhileReceivingAndCorrectingTheRate) {
  constexpr uint32_t kFrames = 352;
  constexpr uint64_t kPacketTicks = uint64_t{kFrames} * 1'000'000'000 / 44100;
  const auto clock = std::make_shared<FakeClock>();
  clock->speed = 1.0002;
  SessionAudio audio;
  ASSERT_EQ(audio.Open({.compressionType = AirPlayCompressionType::kPCM}, nullptr, clock), kNoErr);
  audio.SetAnchor({1, 0, clock->UpTicksToNetworkTime(0)}, 0);
  std::vector<Bytes> packets;
  // All packets are built before the loop, which keeps the test's own allocations out of the
  // count.
  for (uint32_t number = 0; number < 500; ++number) {
    packets.push_back(MakeRTPPacket(number, number * kFrames, Bytes(4 * kFrames, 0x40)));
  }

  Bytes pcm(4 * kFrames);
  // Sent ahead so that each read already has the packet after its own in store.
  audio.ReceivePacket(packets[0], false, 0);
  for (uint32_t number = 0; number + 1 < packets.size(); ++number) {
    // By then the log categories have set themselves up.
    if (number == 10) allocations = 0;
    const uint64_t now = number * kPacketTicks;
    audio.ReceivePacket(packets[number + 1], false, now);
    audio.Read({number * kFrames, now, pcm, pcm.size()}, now);
  }
  EXPECT_EQ(allocations, 0);
  // Both bytes of a sample are 0x40, hence 0x4040 = 16448. A gain of about 0.9998 takes off some
  // 3; untouched audio would miss the tolerance.
  EXPECT_NEAR(orvik::LoadLittle<int16_t>(pcm.data()), 0x4040 - 3, 2)
      << "the resampler's gain shows that it ran";
}

}  // namespace
}  // namespace airplay

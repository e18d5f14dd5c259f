#include "player/pipeline/mix_streams.h"

#include <gmock/gmock.h>

namespace orvik {
namespace {

using Samples = std::vector<int32_t>;

constexpr int kRate = 44100;
constexpr int kTarget = 57330;  // 650 ms
constexpr int kFade = 2205;     // 25 ms

// Decoder 1 has a stream. Left is `level` and right its negative, so a swap shows.
class MixStreamsTest : public testing::Test {
 protected:
  MixStreamsTest() {
    EXPECT_EQ(streams.Claim(1, kRate, 32), MixStreams::Claimed::kMixToRestart);
    EXPECT_EQ(streams.Restart(32), 352800);
  }

  static Samples Stereo(int num_samples, int32_t level) {
    Samples samples(num_samples);
    for (int i = 0; i < num_samples; ++i) samples[i] = i % 2 ? -level : level;
    return samples;
  }
  bool Write(DecoderId id, int num_samples, int32_t level) {
    const Samples samples = Stereo(num_samples, level);
    return streams.Write(id, {reinterpret_cast<const uint8_t*>(samples.data()), samples.size() * 4});
  }
  Samples Read(int num_samples) {
    Samples samples(num_samples, 99);
    fades += streams.Read({reinterpret_cast<uint8_t*>(samples.data()), samples.size() * 4});
    return samples;
  }

  MixStreams streams;
  int fades = 0;
};

TEST_F(MixStreamsTest, StaysSilentUpToTheTargetAndKeepsAskingUntilItRampsIn) {
  EXPECT_FALSE(Write(1, kTarget, 1'000'000));
  EXPECT_EQ(Read(100), Samples(100));
  EXPECT_EQ(streams.SamplesDurationMS(), 650);
  EXPECT_LT(streams.PacingLevelMS(), MixStreams::kTargetMs);

  EXPECT_TRUE(Write(1, 2, 1'000'000));
  EXPECT_FALSE(Write(1, 2, 1'000'000));
  const Samples ramp = Read(kFade + 1);
  EXPECT_EQ(ramp[0], 0);
  EXPECT_EQ(ramp[kFade / 2], 500'000);
  EXPECT_EQ(ramp[kFade], -1'000'000);
}

TEST_F(MixStreamsTest, AnUnderrunFadesOutOnce) {
  Write(1, 60000, 1000);
  Read(60000 - kFade - 1);
  Read(2);
  EXPECT_FALSE(streams.HasFaded());
  const Samples fade = Read(4000);
  EXPECT_EQ(fade[0], 1000);
  EXPECT_EQ(Samples(fade.begin() + kFade - 2, fade.end()), Samples(4000 - kFade + 2));
  EXPECT_EQ(Read(100), Samples(100));
  EXPECT_EQ(fades, 1);
}

TEST_F(MixStreamsTest, AReadLongerThanWhatIsLeftFadesTheRestRatherThanCuttingItOff) {
  Write(1, kTarget + 2, 1000);
  Read(kTarget + 2 - 3000);
  const Samples read = Read(6000);
  // Whole frames of 25 ms are sound; the fade begins after them.
  EXPECT_EQ(read[kFade - 2], -1000);
  EXPECT_EQ(read[kFade - 1], 1000);
  EXPECT_EQ(read[2999], 0);
  EXPECT_EQ(Samples(read.begin() + 3000, read.end()), Samples(3000));
  EXPECT_EQ(fades, 1);
}

// The end of stream follows the buffer that begins the fade, so the fade must not run on into the next one,
// although 100 ms at this rate are no whole number of 25 ms steps.
TEST_F(MixStreamsTest, AFadeEndsInTheReadWhereItBegins) {
  constexpr int kBlock = 8820;
  for (const int left : {4000, 9000, 10000, 10500}) {
    streams.Restart(32);
    EXPECT_TRUE(Write(1, kTarget + 2, 1000));
    Read(kTarget + 2 - left);
    fades = 0;
    for (int reads = 0; reads < 3 && fades == 0; ++reads) Read(kBlock);
    EXPECT_EQ(fades, 1) << left;
    EXPECT_EQ(Read(kBlock), Samples(kBlock)) << left;
  }
}

TEST_F(MixStreamsTest, WhatADecoderWroteBeforeItsEndIsHeardThoughBelowTheTarget) {
  Write(1, 10000, 1000);
  EXPECT_EQ(Read(100), Samples(100));
  EXPECT_FALSE(streams.End(2));
  EXPECT_TRUE(streams.End(1));
  const Samples heard = Read(20000);
  EXPECT_EQ(heard[0], 0);
  EXPECT_EQ(heard[kFade], -1000);
  EXPECT_EQ(fades, 1);
  EXPECT_FALSE(streams.End(1));

  streams.Restart(32);
  Write(1, 10000, 1000);
  streams.Halt(1);
  EXPECT_FALSE(streams.End(1));
}

// A decoder after a seek decodes far faster than the mix plays, and may reach its end before the halt's fade
// has been played.
TEST_F(MixStreamsTest, WhatASeekWritesWhileTheHaltFadesOutIsHeardAfterTheFade) {
  for (const int written : {kTarget + 1000, 10000}) {
    streams.Restart(32);
    Write(1, kTarget + 1000, 1000);
    Read(4000);
    streams.Halt(1);
    streams.Restore(1);
    Write(1, written, 7);
    if (written < kTarget) {
      EXPECT_FALSE(streams.End(1));
    }
    EXPECT_GE(streams.PacingLevelMS(), written < kTarget ? 0 : MixStreams::kTargetMs)
        << "paced past the target";

    EXPECT_EQ(Read(kFade - 1).back(), 0) << "the halt's fade";
    const Samples heard = Read(kFade + 1);
    EXPECT_EQ(heard[0], 0) << written;
    EXPECT_EQ(heard[kFade], -7) << written;
  }
}

TEST_F(MixStreamsTest, TheNextStreamBeginsRightBehindTheLast) {
  Write(1, 60000, 1000);
  Read(50000);
  EXPECT_EQ(streams.Claim(2, kRate, 32), MixStreams::Claimed::kRunningMix);
  EXPECT_EQ(streams.Claim(3, kRate, 32), MixStreams::Claimed::kNothing);
  EXPECT_FALSE(streams.Release(1));
  Write(1, 100, 5);
  Write(2, 10000, 7);
  EXPECT_EQ(Read(10000), Stereo(10000, 1000));
  EXPECT_EQ(Read(5000), Stereo(5000, 7));
  EXPECT_TRUE(streams.Release(2));
}

// Short items end faster than the mix plays them: the third finds the tail of the first still in its stream.
TEST_F(MixStreamsTest, AStreamThatStillHoldsAnOlderTailBeginsBehindAllThatTheMixHolds) {
  Write(1, 60000, 1000);
  Read(50000);
  streams.Claim(2, kRate, 32);
  streams.Release(1);
  Write(2, 4000, 7);
  Read(2000);
  EXPECT_EQ(streams.Claim(3, kRate, 32), MixStreams::Claimed::kRunningMix);
  streams.Release(2);
  Write(3, 3000, 9);
  EXPECT_EQ(Read(8000), Stereo(8000, 1000));
  EXPECT_EQ(Read(4000), Stereo(4000, 7));
  EXPECT_EQ(Read(2000), Stereo(2000, 9));
}

TEST_F(MixStreamsTest, AHaltDropsWritesAndNeverSwapsTheChannels) {
  for (const int held : {0, 1000, 60000}) {
    streams.Restart(32);
    Write(1, held, 1000);
    streams.Halt(1);
    Write(1, 70000, 5);
    streams.Restore(1);
    Write(1, 10000, 7);
    Read(4000);
    EXPECT_TRUE(Write(1, 50000, 7)) << held;
    Read(4000);
    EXPECT_EQ(Read(100), Stereo(100, 7)) << held;
  }
}

}  // namespace
}  // namespace orvik

/*
 * Checks the sample ring by itself, then the sink that feeds from it, by pushing samples in and
 * pulling them out as the audio driver would.
 */
#include "spotify/playback/audio/audio_sink.h"

#include <gtest/gtest.h>

#include <numeric>

#include "spotify/playback/tests/test_audio.h"

namespace orvik::spotify {
namespace {

// A normal queue call takes everything or nothing and leaves one place free. Only
// ring_buffer_queue_at_most uses that place, taking 1 of the 5 offered.
TEST(PcmRing, OnlyThePartialQueueFillsTheLastSample) {
  PcmRing ring;
  EXPECT_EQ(ring.ring_buffer_queue(Samples(PcmRing::kCapacity)), 0u);
  EXPECT_EQ(ring.ring_buffer_queue(Samples(PcmRing::kCapacity - 1)), PcmRing::kCapacity - 1);
  EXPECT_EQ(ring.ring_buffer_queue(Samples(1)), 0u);
  EXPECT_EQ(ring.ring_buffer_queue_at_most(Samples(5)), 1u);
}

TEST(PcmRing, SamplesKeepTheirOrderAcrossTheWrap) {
  PcmRing ring;
  Samples in(300000);
  Samples out(in.size());
  std::iota(in.begin(), in.end(), 0);
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(ring.ring_buffer_queue(in), in.size());
    ASSERT_EQ(ring.ring_buffer_dequeue(out), in.size());
    EXPECT_TRUE(in == out);
  }
  // Dequeuing is all or nothing too: 3 samples do not serve a request for 300000.
  ring.ring_buffer_queue(Samples(3));
  EXPECT_EQ(ring.ring_buffer_dequeue(out), 0u);
}

class AudioSinkTest : public testing::Test {
 protected:
  // Nothing when the sink asks for silence.
  Samples Pull(uint32_t count) {
    // The tests expect only ones and zeros, so any sample that the sink counts but does not write
    // shows up as -1.
    Samples buffer(count, -1);
    const OVDBusGetSamplesRequest request{.num_samples = count};
    buffer.resize(sink_.pull_audio_data(&request, buffer.data()));
    return buffer;
  }

  static Samples Padded(size_t ones, size_t size) {
    Samples samples(ones, 1);
    samples.resize(size);
    return samples;
  }

  AudioSink sink_{0};
};

TEST_F(AudioSinkTest, TakesNothingWhileMutedOrPaused) {
  sink_.sink_audio_pause(false);
  EXPECT_EQ(sink_.sink_audio_data(Samples(10)).accepted, 0u);
  sink_.sink_audio_init();
  EXPECT_EQ(sink_.sink_audio_data(Samples(10)).accepted, 10u);
  sink_.sink_audio_pause(true);
  // A paused sink still reports the 10 samples it took earlier.
  const auto [accepted, held] = sink_.sink_audio_data(Samples(10));
  EXPECT_EQ(accepted, 0u);
  EXPECT_EQ(held, 10u);
}

TEST_F(AudioSinkTest, AShortRemainderIsPlayedOnlyWhileDraining) {
  sink_.sink_audio_init();
  sink_.sink_audio_data(Samples(3000, 1));
  EXPECT_EQ(Pull(4410), Padded(3000, 4410));

  // This drain comes before the data and does not cover it, so the 1998 samples wait until drain
  // is called again.
  sink_.sink_audio_drain();
  sink_.sink_audio_data(Samples(1998, 1));
  EXPECT_TRUE(Pull(4410).empty());
  sink_.sink_audio_drain();
  EXPECT_EQ(Pull(4410), Padded(1998, 4410));
  EXPECT_TRUE(Pull(4410).empty());
}

TEST_F(AudioSinkTest, AFlushBeforeTheFirstPullEmptiesTheRing) {
  sink_.sink_audio_init();
  sink_.sink_audio_data(Samples(5000, 1));
  sink_.sink_audio_flush();
  EXPECT_TRUE(Pull(100).empty());
}

}  // namespace
}  // namespace orvik::spotify

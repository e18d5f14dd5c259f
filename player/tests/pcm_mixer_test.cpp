/*
 * Checks the mixer that sums circular streams of samples, and its linear fades, by exact values.
 * The tests fill the streams and then read them back, either through Mix or straight from a stream
 * with Drain. Outputs start at 99 where the silence behind a short stream matters.
 */
#include "player/pipeline/pcm_mixer.h"

#include <gmock/gmock.h>

namespace orvik {
namespace {

using Mixer16 = PCMMixer<int32_t, int16_t>;
using Samples = std::vector<int16_t>;
using testing::ElementsAre;

Samples Drain(Mixer16::Circular& stream) {
  Samples samples(100);
  samples.resize(stream.ReadSamples(samples));
  return samples;
}

TEST(PCMMixer, AStreamTakesWhatFitsAndWraps) {
  Mixer16::Circular stream(4);
  EXPECT_EQ(stream.WriteSamples(Samples{1, 2, 3, 4, 5, 6}), 4);
  EXPECT_EQ(stream.WriteSamples(Samples{7}), 0);
  EXPECT_THAT(Drain(stream), ElementsAre(1, 2, 3, 4));
  EXPECT_EQ(stream.WriteSamples(Samples{7, 8, 9}), 3);
  EXPECT_EQ(stream.Available(), 3);
  EXPECT_THAT(Drain(stream), ElementsAre(7, 8, 9));
}

TEST(PCMMixer, SumsWrapAndAStreamThatRunsOutAddsNothing) {
  Mixer16 mixer(2, 8);
  mixer.streams()[0].WriteSamples(Samples{32767, 2, 3});
  mixer.streams()[1].WriteSamples(Samples{1});
  Samples output(4, 99);
  mixer.Mix(output);
  // 32767 + 1 wraps to -32768 in 16 bits instead of being clipped.
  EXPECT_THAT(output, ElementsAre(-32768, 2, 3, 0));
  EXPECT_EQ(mixer.Available(), 0);
}

TEST(PCMMixer, MixesAcrossTheEndOfItsMemoryWhicheverStreamIsLonger) {
  struct Case {
    Samples first, second, sum;
  };
  const Case cases[] = {
      {{1, 2, 3, 4}, {10, 20}, {11, 22, 3, 4, 0}},
      {{1, 2}, {10, 20, 30, 40}, {11, 22, 30, 40, 0}},
      {{}, {10, 20, 30}, {10, 20, 30, 0, 0}},
  };
  for (const Case& c : cases) {
    Mixer16 mixer(2, 4);
    Samples output(3);
    // The output still holds three zeros here. Passing them through both streams of four moves
    // their positions on, so the four samples written next run across the end of the memory.
    for (auto& stream : mixer.streams()) stream.WriteSamples(output);
    mixer.Mix(output);
    mixer.streams()[0].WriteSamples(c.first);
    mixer.streams()[1].WriteSamples(c.second);
    output.assign(5, 99);
    mixer.Mix(output);
    EXPECT_EQ(output, c.sum);
    EXPECT_EQ(mixer.Available(), 0);
  }
}

TEST(PCMMixer, FadesAreLinearAndAFadeOutCutsTheStream) {
  // With 6 held and a window of 5 the gains are 4/4, 3/4, 2/4, 1/4 and 0, and the source loses its
  // sixth sample. A window longer than what is held shrinks to it: 3 held fade as 1000, 500, 0.
  struct Case {
    int held, window;
    Samples out, in;
  };
  const Case cases[] = {
      {6, 5, {1000, 750, 500, 250, 0}, {0, 250, 500, 750, 1000, 1000}},
      {3, 100, {1000, 500, 0}, {0, 500, 1000}},
      {2, 1, {1000}, {1000, 1000}},
      {2, 0, {}, {1000, 1000}},
  };
  for (const Case& c : cases) {
    Mixer16::Circular source(8), destination(8);
    source.WriteSamples(Samples(c.held, 1000));
    destination.WriteSamples(Samples(c.held, 1000));
    Mixer16::Switch(&source, &destination, c.window);
    EXPECT_EQ(Drain(source), c.out);
    EXPECT_EQ(Drain(destination), c.in);
  }
}

TEST(PCMMixer, FullScaleFadesWithoutOverflow) {
  // INT32_MIN times a gain's numerator, such as 3 of 3/4, does not fit in 32 bits, hence the
  // 64-bit type.
  PCMMixer<int64_t, int32_t> mixer(1, 8);
  std::vector<int32_t> samples(5, INT32_MIN);
  mixer.streams()[0].WriteSamples(samples);
  mixer.Switch(&mixer.streams()[0], nullptr, 5);
  mixer.Mix(samples);
  EXPECT_THAT(samples, ElementsAre(INT32_MIN, INT32_MIN / 4 * 3, INT32_MIN / 2, INT32_MIN / 4, 0));
}

}  // namespace
}  // namespace orvik

/*
 * Feeds the resampler packet by packet and judges what comes out: its level, its length, its noise
 * against a fitted sine, and its behaviour at full scale. The samples are interleaved stereo, so
 * vector sizes are twice the frame counts and even indices are the left channel.
 */
#include "airplay/receiver/audio/resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace airplay {
namespace {

using Samples = std::vector<int16_t>;

// A packet at a time, as the renderer does.
Samples Resample(const Samples& input, double rate) {
  constexpr size_t kPacketFrames = 352;
  // One resampler serves all packets, since the filter needs the end of one to continue into the
  // next. A fresh one each time would break the signal at every boundary.
  Resampler resampler;
  resampler.setRate(rate);
  Samples output;
  for (size_t at = 0; at + 2 * kPacketFrames <= input.size(); at += 2 * kPacketFrames) {
    // The count is asked for before each packet because it can vary from one to the next when the
    // rate is not 1. The output is sized to it exactly, and the whole input must then be consumed.
    Samples part(2 * resampler.outputSamplesForInputSamples(kPacketFrames).outputs);
    EXPECT_EQ(resampler.processStereoInt16(std::span(input).subspan(at, 2 * kPacketFrames), part),
              kPacketFrames);
    output.insert(output.end(), part.begin(), part.end());
  }
  return output;
}

// Fits a sine of `step` radians a frame to the settled left channel, and compares it with what remains.
double SignalToNoiseDB(const Samples& samples, double step) {
  // Leaves out the start, where the filter is still filling from rest and would count as noise.
  constexpr size_t kSettled = 2000;
  const size_t frames = samples.size() / 2;
  double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
  for (size_t i = kSettled; i < frames; ++i) {
    const double s = std::sin(step * i), c = std::cos(step * i);
    ss += s * s, sc += s * c, cc += c * c, ys += samples[2 * i] * s, yc += samples[2 * i] * c;
  }
  // Solves the two least-squares equations for the sine and cosine amplitudes, which together fit
  // any phase, so the filter's delay need not be known.
  const double a = (ys * cc - yc * sc) / (ss * cc - sc * sc), b = (yc * ss - ys * sc) / (ss * cc - sc * sc);
  double signal = 0, noise = 0;
  for (size_t i = kSettled; i < frames; ++i) {
    const double fit = a * std::sin(step * i) + b * std::cos(step * i);
    signal += fit * fit;
    noise += std::pow(samples[2 * i] - fit, 2);
  }
  return 10 * std::log10(signal / noise);
}

TEST(Resampler, PassesAConstantAtNearlyUnityGainAndKeepsTheChannelsApart) {
  Samples input(2 * 3520);
  // Only the left channel gets a signal; anything in the right one would have leaked across.
  for (size_t i = 0; i < input.size(); i += 2) input[i] = 10000;
  const Samples output = Resample(input, 1.0);
  ASSERT_EQ(output.size(), input.size());
  EXPECT_EQ(output[output.size() - 2], 9998);
  EXPECT_EQ(output.back(), 0);
}

TEST(Resampler, KeepsSinesCleanAcrossPacketsInBothDirections) {
  for (const double rate : {1.001, 0.999}) {
    for (const double hertz : {1000, 10000, 19000}) {
      const double step = 2 * std::numbers::pi * hertz / 44100;
      Samples input(2 * 35200);
      for (size_t i = 0; i < input.size(); ++i) {
        input[i] = static_cast<int16_t>(std::lround(16384 * std::sin(step * (i / 2))));
      }
      const Samples output = Resample(input, rate);
      // At 1.001 some 35,165 frames are due, at 0.999 some 35,235.
      EXPECT_NEAR(output.size() / 2.0, 35200 / rate, 2);
      // The rate is rounded down to a multiple of 2^-31, and the fit needs that exact pace: a tiny
      // error in the step grows over the whole run and would pass for noise. Each output frame
      // advances the input by the rate, hence the product below.
      const double quantisedRate = std::floor(rate * 0x1p31) * 0x1p-31;
      EXPECT_GT(SignalToNoiseDB(output, step * quantisedRate), 86) << hertz << " Hz at " << rate;
    }
  }
}

TEST(Resampler, CountsTheInputThatOutputTakes) {
  Resampler resampler;
  resampler.setRate(1.01);
  EXPECT_EQ(resampler.inputSamplesForOutputSamples(101), 101u);
  // One input frame in about a hundred is skipped, here between outputs 101 and 102. So 102 inputs
  // give only 101 outputs, as the next would need 103.
  EXPECT_EQ(resampler.inputSamplesForOutputSamples(102), 103u);
  EXPECT_EQ(resampler.outputSamplesForInputSamples(102).outputs, 101u);
  EXPECT_EQ(resampler.outputSamplesForInputSamples(0).outputs, 0u);
}

TEST(Resampler, ClampsOvershootInsteadOfWrapping) {
  const Samples output = Resample(Samples(2 * 352, INT16_MAX), 1.0);
  EXPECT_EQ(*std::max_element(output.begin(), output.end()), INT16_MAX);
  // Filtering a sudden full-scale step may dip slightly below zero, but a wrapped overshoot would
  // come out near -32768.
  EXPECT_GE(*std::min_element(output.begin(), output.end()), -10);
}

}  // namespace
}  // namespace airplay

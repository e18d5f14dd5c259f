#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace airplay {

// An asynchronous sample-rate converter for interleaved stereo 16-bit audio, used to play a stream very
// slightly faster or slower than it was sent.
//
// The input runs through a sixteen-pole recursive low-pass filter, whose continuous-time response is
// evaluated at each fractional output instant. Filter state and position carry over between calls, so
// consecutive packets join without a seam. Nothing allocates. Not thread-safe.
class Resampler {
 public:
  static constexpr size_t kChannels = 2;
  static constexpr size_t kSections = 8;

  // How many frames some input yields, and how many of its frames that takes.
  struct Yield {
    size_t outputs = 0;
    size_t inputsNeeded = 0;
  };

  Resampler();

  // `rate` is input frames per output frame.
  void setRate(double rate);

  size_t inputSamplesForOutputSamples(size_t outputs) const;
  Yield outputSamplesForInputSamples(size_t inputs) const;

  // Fills `output`, for which `input` must hold enough frames, and returns the input frames consumed.
  size_t processStereoInt16(std::span<const int16_t> input, std::span<int16_t> output);

 private:
  struct Kernel;
  using Sections = std::array<float, kSections>;

  // One channel's filter state: the latest value of each section and the one before it.
  struct ChannelState {
    Sections w1{};
    Sections w2{};
  };

  void feed(std::span<const int16_t> frames);
  int16_t evaluate(const ChannelState& channel) const;

  const Kernel* kernel_;
  uint64_t tickRate_ = 0;   // Fixed point with a 31-bit fraction.
  uint32_t fracTicks_ = 0;  // Position between two input frames, 31 bits.
  size_t numInputsBeforeOutput_ = 1;
  std::array<ChannelState, kChannels> channels_;
};

}  // namespace airplay

#include "airplay/receiver/audio/resampler.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace airplay {
namespace {

constexpr int kFractionBits = 31;
constexpr uint64_t kOneTick = uint64_t{1} << kFractionBits;
constexpr int kPhaseBits = 8;
constexpr size_t kPhases = size_t{1} << kPhaseBits;
constexpr int kInterpolationBits = kFractionBits - kPhaseBits;
constexpr uint32_t kInterpolationMask = (uint32_t{1} << kInterpolationBits) - 1;
constexpr float kFracScale = 1.0f / (1 << kInterpolationBits);

// The analogue prototype; its other eight poles are the conjugates of these.
constexpr double kCutOff = 2.8466676289670785;
constexpr std::complex<double> kResamplerPoles16[Resampler::kSections] = {
    {-0.0105802312722, 1.015854368884259},   {-0.034631443416635, 1.004707604377318},
    {-0.067784519454247, 0.978934260136594}, {-0.117153641693031, 0.93059299079907},
    {-0.189578684805366, 0.845511562425358}, {-0.286310245434279, 0.702340823339251},
    {-0.391794780477086, 0.478435699044166}, {-0.465881840945613, 0.171899068040505},
};
constexpr std::complex<double> kResamplerResidues16[Resampler::kSections] = {
    {-0.000188058111223, 0.014718756821565},  {-0.05240395372502, -0.033640521289266},
    {0.151898343298679, -0.070433625501297},  {-0.068070248949139, 0.348152704659309},
    {-0.403800558560144, -0.506399577019729}, {1.041756966732024, 0.114617671749445},
    {-1.225494722624338, 0.844596719548321},  {0.556296006676991, -1.710362968124224},
};

}  // namespace

// The impulse-invariant form of the prototype: feedback coefficients, and output taps for each phase.
struct Resampler::Kernel {
  struct Phase {
    Sections b0;
    Sections b1;
  };

  Kernel() {
    for (size_t i = 0; i < kSections; ++i) {
      const std::complex<double> residue = kCutOff * kResamplerResidues16[i];
      const double a = kCutOff * kResamplerPoles16[i].real();
      const double b = kCutOff * kResamplerPoles16[i].imag();
      const double phi = std::arg(residue);
      c1[i] = static_cast<float>(2 * std::exp(a) * std::cos(b));
      c2[i] = static_cast<float>(-std::exp(2 * a));
      for (size_t k = 0; k <= kPhases; ++k) {
        const double t = static_cast<double>(k) / kPhases;
        const double envelope = 2 * std::abs(residue) * std::exp(a * t);
        phases[k].b0[i] = static_cast<float>(envelope * std::cos(phi + b * t));
        phases[k].b1[i] = static_cast<float>(-envelope * std::exp(a) * std::cos(phi - b + b * t));
      }
    }
  }

  Sections c1;
  Sections c2;
  std::array<Phase, kPhases + 1> phases;
};

Resampler::Resampler() {
  static const Kernel kernel;
  kernel_ = &kernel;
  setRate(1.0);
}

void Resampler::setRate(double rate) { tickRate_ = static_cast<uint64_t>(rate * kOneTick); }

size_t Resampler::inputSamplesForOutputSamples(size_t outputs) const {
  if (outputs == 0) return 0;
  return numInputsBeforeOutput_ + static_cast<size_t>(((outputs - 1) * tickRate_ + fracTicks_) / kOneTick);
}

Resampler::Yield Resampler::outputSamplesForInputSamples(size_t inputs) const {
  if (inputs < numInputsBeforeOutput_) return {};
  // The fraction is below one tick, but may exceed a rate below one: subtract it last, and signed.
  const auto ticks = static_cast<int64_t>((inputs - numInputsBeforeOutput_) * kOneTick + tickRate_ - 1);
  auto outputs = static_cast<size_t>((ticks - fracTicks_) / static_cast<int64_t>(tickRate_) + 1);
  while (inputSamplesForOutputSamples(outputs) > inputs) --outputs;
  return {outputs, inputSamplesForOutputSamples(outputs)};
}

size_t Resampler::processStereoInt16(std::span<const int16_t> input, std::span<int16_t> output) {
  const size_t available = input.size() / kChannels;
  size_t consumed = 0;
  const auto feedDueInput = [&] {
    const size_t frames = std::min(numInputsBeforeOutput_, available - consumed);
    feed(input.subspan(consumed * kChannels, frames * kChannels));
    consumed += frames;
    numInputsBeforeOutput_ -= frames;
  };

  for (size_t at = 0; at + kChannels <= output.size(); at += kChannels) {
    feedDueInput();
    for (size_t channel = 0; channel < kChannels; ++channel) {
      output[at + channel] = evaluate(channels_[channel]);
    }
    const uint64_t position = fracTicks_ + tickRate_;
    numInputsBeforeOutput_ = static_cast<size_t>(position / kOneTick);
    fracTicks_ = static_cast<uint32_t>(position % kOneTick);
  }
  feedDueInput();
  return consumed;
}

void Resampler::feed(std::span<const int16_t> frames) {
  for (size_t at = 0; at < frames.size(); ++at) {
    ChannelState& channel = channels_[at % kChannels];
    const float x = frames[at];
    for (size_t i = 0; i < kSections; ++i) {
      const float next = x + kernel_->c1[i] * channel.w1[i] + kernel_->c2[i] * channel.w2[i];
      channel.w2[i] = channel.w1[i];
      channel.w1[i] = next;
    }
  }
}

int16_t Resampler::evaluate(const ChannelState& channel) const {
  const auto atPhase = [&channel](const Kernel::Phase& phase) {
    float y = 0;
    for (size_t i = 0; i < kSections; ++i) y += phase.b0[i] * channel.w1[i] + phase.b1[i] * channel.w2[i];
    return y;
  };
  const size_t phase = fracTicks_ >> kInterpolationBits;
  const float before = atPhase(kernel_->phases[phase]);
  const float after = atPhase(kernel_->phases[phase + 1]);
  const float y =
      before + (after - before) * static_cast<float>(fracTicks_ & kInterpolationMask) * kFracScale;
  return static_cast<int16_t>(std::clamp<float>(std::floor(y + 0.5f), INT16_MIN, INT16_MAX));
}

}  // namespace airplay

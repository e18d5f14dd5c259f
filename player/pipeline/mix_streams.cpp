/*
 * Sums the sound of up to two decoders into one stereo output, and starts and stops that output
 * with short fades. Claim gives a decoder a slot and Restart builds a mixer for the claimed rate
 * and depth; after that Write appends to the slot's stream while Read drains the sum. faded_ and
 * fade_samples_remaining_ together hold the state of the output: sounding, fading out, or silent
 * once the count is zero. The public methods take mix_mutex_ and the private helpers rely on it
 * being held, so a helper must not call a public method.
 */
#include "player/pipeline/mix_streams.h"

#include <algorithm>
#include <utility>

#include "utility/debug_log.h"

namespace orvik {
namespace {

constexpr int kChannels = 2;
constexpr int kFadeMs = 25;
constexpr int kCapacityMs = 4000;
constexpr int kStatisticsPeriodMs = 60'000;

// The buffers come from GStreamer, which aligns them for any sample type.
template <typename Sample, typename Byte>
std::span<Sample> AsSamples(std::span<Byte> bytes) {
  // The division drops trailing bytes that do not make up a whole sample.
  return {reinterpret_cast<Sample*>(bytes.data()), bytes.size() / sizeof(Sample)};
}

struct SampleSize {
  template <typename Mixer>
  size_t operator()(const Mixer&) const {
    return sizeof(typename Mixer::SampleType);
  }
};

}  // namespace

MixStreams::Claimed MixStreams::Claim(DecoderId id, int rate, int bits_per_sample) {
  const std::lock_guard lock(mix_mutex_);
  if (!OVK_EXPECT_AS(!SlotOf(id), "mix_decoder_ids_[i] != decoder_id")) return Claimed::kNothing;
  // A free slot is one owned by kNoDecoder, so the same search finds it. With both slots taken the
  // claim fails.
  const auto allocated_mix_index = SlotOf(kNoDecoder);
  if (!OVK_EXPECT(allocated_mix_index)) return Claimed::kNothing;
  slots_[*allocated_mix_index] = {.owner = id};

  // The new rate is stored even while a mixer built for the old one exists, and every conversion
  // between samples and milliseconds uses it from here on. That is why Restart has to follow.
  const bool same_rate = std::exchange(mix_sampling_rate_, rate) == rate;
  // Without a mixer this is false, so the first claim, or the first after Free, asks for a restart
  // even at an unchanged rate.
  const bool same_depth =
      pcmmixer_ && std::holds_alternative<PCMMixer16>(*pcmmixer_) == (bits_per_sample == 16);
  return same_rate && same_depth ? Claimed::kRunningMix : Claimed::kMixToRestart;
}

int MixStreams::Restart(int bits_per_sample) {
  const std::lock_guard lock(mix_mutex_);
  // Faded with nothing left of the fade means silent, the only state from which RampIn starts the
  // sound. The slots are kept, so the claim made just before stays valid.
  faded_ = true;
  fade_samples_remaining_ = 0;
  samples_since_statistics_ = 0;
  const int capacity = Samples(kCapacityMs);
  if (bits_per_sample == 16) {
    pcmmixer_.emplace(std::in_place_type<PCMMixer16>, slots_.size(), capacity);
  } else {
    pcmmixer_.emplace(std::in_place_type<PCMMixer32>, slots_.size(), capacity);
  }
  return capacity;
}

bool MixStreams::Release(DecoderId id) {
  const std::lock_guard lock(mix_mutex_);
  if (const auto slot = SlotOf(id)) slots_[*slot] = {};
  // This looks at the slots alone, so it is also true for an id that had none while both are free.
  return std::ranges::count(slots_, kNoDecoder, &Slot::owner) == std::ssize(slots_);
}

void MixStreams::Free() {
  const std::lock_guard lock(mix_mutex_);
  pcmmixer_.reset();
}

// False covers both samples that were dropped and samples that were buffered without starting the
// ramp.
bool MixStreams::Write(DecoderId id, ByteView pcm) {
  const std::lock_guard lock(mix_mutex_);
  const auto slot = SlotOf(id);
  if (!slot || slots_[*slot].halted || !pcmmixer_ || pcm.empty()) return false;
  return std::visit([&](auto& mixer) { return WriteTo(mixer, *slot, pcm); }, *pcmmixer_);
}

template <typename Mixer>
bool MixStreams::WriteTo(Mixer& mixer, size_t slot, ByteView pcm) {
  const auto streams = mixer.streams();
  // The streams are summed, so silence up to the end of what the mix holds puts a new stream right behind it:
  // the gapless joint. A short item can leave the stream some of the item before the last.
  const bool first = !std::exchange(slots_[slot].written, true);
  // Say the mix holds 5000 samples and this stream still has 1000 from its former owner: 4000 of
  // silence bring it level, and the new sound starts at 5000. Checking only for an empty stream
  // would miss this case, hence `first`.
  const int behind = mixer.Available() - streams[slot].Available();
  if ((first || streams[slot].Available() == 0) && behind > 0) {
    DebugLog::Output(DebugLog::VERBOSE, "Align %d samples\n", behind);
    streams[slot].WriteSilence(behind);
  }
  streams[slot].WriteSamples(AsSamples<const typename Mixer::SampleType>(pcm));
  // A write takes back an earlier End. It must do so before the threshold is worked out, or this
  // stream would still ramp in below the target.
  slots_[slot].ended = false;
  const bool ramps = RampIn(mixer, RampThreshold());
  LogStatistics(streams[0].Available(), streams[1].Available());
  return ramps;
}

bool MixStreams::End(DecoderId id) {
  const std::lock_guard lock(mix_mutex_);
  const auto slot = SlotOf(id);
  if (!slot || slots_[*slot].halted || !pcmmixer_) return false;
  slots_[*slot].ended = true;
  // With nothing buffered this does not ramp, but the mark stays, so a later write to either
  // stream can start the sound with a threshold of zero.
  return std::visit([&](auto& mixer) { return RampIn(mixer, 0); }, *pcmmixer_);
}

int MixStreams::RampThreshold() const {
  return std::ranges::any_of(slots_, &Slot::ended) ? 0 : Samples(kTargetMs);
}

template <typename Mixer>
bool MixStreams::RampIn(Mixer& mixer, int threshold) {
  // The comparison is strict: at 48 kHz the target is 62400 samples, and exactly that many do not
  // start the ramp. A fade still being played holds the ramp back too.
  const bool ramps = faded_ && fade_samples_remaining_ == 0 && mixer.Available() > threshold;
  if (!ramps) return false;
  DebugLog::Output(DebugLog::VERBOSE, "Ramp mix: available: %d\n", mixer.Available());
  faded_ = false;
  for (auto& stream : mixer.streams()) Mixer::Switch(nullptr, &stream, Samples(kFadeMs));
  return true;
}

bool MixStreams::Read(MutableByteView pcm) {
  const std::lock_guard lock(mix_mutex_);
  if (!pcmmixer_) {
    std::ranges::fill(pcm, 0);
    return false;
  }
  const size_t frame_size = kChannels * std::visit(SampleSize{}, *pcmmixer_);
  // The step is counted in whole frames, so left and right stay together. At 48 kHz and 16 bits it
  // is 1200 frames of 4 bytes, and a 100 ms read of 19200 bytes takes four steps. Below 40 Hz the
  // division gives zero, and without the lower bound of one the loop would not advance.
  const size_t step = std::max(Samples(kFadeMs) / kChannels, 1) * frame_size;
  bool fades = false;
  for (size_t offset = 0; offset < pcm.size(); offset += step) {
    const auto rest = pcm.subspan(offset);
    fades |= std::visit(
        [&](auto& mixer) { return ReadFrom(mixer, rest.first(std::min(step, rest.size())), rest); },
        *pcmmixer_);
  }
  return fades;
}

template <typename Mixer>
bool MixStreams::ReadFrom(Mixer& mixer, MutableByteView pcm, ByteView rest) {
  // A fade that would not end within this read waits for the next, and until then the step is all sound.
  const auto rest_samples = static_cast<int>(rest.size() / sizeof(typename Mixer::SampleType));
  // At 48 kHz a fade is at most 2400 samples. With 2000 left and 1500 still to read, the fade
  // waits and 1500 are played as sound; the next read finds 500 and fades those.
  const bool underrun = !faded_ && mixer.Available() < Samples(kFadeMs) && mixer.Available() <= rest_samples;
  if (underrun) {
    DebugLog::Output(DebugLog::VERBOSE, "Fade out: available: %d\n", mixer.Available());
    faded_ = true;
    fade_samples_remaining_ = mixer.Available();
    // Each stream fades over what it holds itself, so the shorter one reaches zero at its own end
    // and not in the middle of its sound.
    for (auto& stream : mixer.streams()) Mixer::Switch(&stream, nullptr, stream.Available());
  }

  auto output = AsSamples<typename Mixer::SampleType>(pcm);
  samples_since_statistics_ += std::ssize(output);
  // Taken before the count goes down, to tell the step that finishes a fade from later steps that
  // are silent already.
  const bool fading = faded_ && fade_samples_remaining_ > 0;
  if (faded_) {
    // Once the fade is used up this leaves an empty span, so a silent mix is not drained and what
    // is written meanwhile waits for the ramp. With 1000 samples of fade in a step of 2400, 1000
    // are mixed and 1400 are zeroed below.
    output = output.first(std::min<size_t>(output.size(), fade_samples_remaining_));
    fade_samples_remaining_ -= static_cast<int>(output.size());
  }
  mixer.Mix(output);
  std::ranges::fill(pcm.subspan(output.size_bytes()), 0);
  // What was written while a halt faded out, after a seek, may be all that its decoder has left.
  if (fading && fade_samples_remaining_ == 0) RampIn(mixer, RampThreshold());
  // Only a fade that began because the streams ran short is reported; one begun by Halt is not.
  return underrun;
}

void MixStreams::Halt(DecoderId id) {
  const std::lock_guard lock(mix_mutex_);
  const auto slot = SlotOfRunningMix(id);
  if (!slot) return;
  slots_[*slot].halted = true;
  // After a halt the decoder may have more to write, so its earlier end must no longer lower the
  // ramp threshold to zero.
  slots_[*slot].ended = false;
  faded_ = true;
  std::visit(
      [&](auto& mixer) {
        // The fade length itself can be odd: 25 ms at 44.1 kHz are 2205 samples, which become 2204
        // here.
        auto& stream = mixer.streams()[*slot];
        // Whole frames, and no more than there are: playing one sample too many swaps left and right.
        fade_samples_remaining_ = std::min(Samples(kFadeMs), stream.Available()) / kChannels * kChannels;
        mixer.Switch(&stream, nullptr, fade_samples_remaining_);
      },
      *pcmmixer_);
  DebugLog::Output(DebugLog::VERBOSE, "Mixer: halt: decoder_id: %u\n", id);
}

// This only lets the decoder write again. The output stays faded until a ramp begins.
void MixStreams::Restore(DecoderId id) {
  const std::lock_guard lock(mix_mutex_);
  const auto slot = SlotOfRunningMix(id);
  if (!slot) return;
  slots_[*slot].halted = false;
  DebugLog::Output(DebugLog::VERBOSE, "Mixer: restore: decoder_id: %u\n", id);
}

bool MixStreams::IsHalted(DecoderId id) const {
  const std::lock_guard lock(mix_mutex_);
  const auto slot = SlotOf(id);
  return slot && slots_[*slot].halted;
}

int MixStreams::sampling_rate() const {
  const std::lock_guard lock(mix_mutex_);
  return mix_sampling_rate_;
}

int MixStreams::TargetSamples() const {
  const std::lock_guard lock(mix_mutex_);
  return Samples(kTargetMs);
}

int MixStreams::NumClaimed() const {
  const std::lock_guard lock(mix_mutex_);
  return static_cast<int>(std::ssize(slots_) - std::ranges::count(slots_, kNoDecoder, &Slot::owner));
}

// True from the first step of a fade on, whereas IsSilent waits until the fade has been played.
bool MixStreams::HasFaded() const {
  const std::lock_guard lock(mix_mutex_);
  return faded_;
}

bool MixStreams::IsSilent() const {
  const std::lock_guard lock(mix_mutex_);
  return faded_ && fade_samples_remaining_ == 0;
}

int MixStreams::SamplesDurationMS() const {
  const std::lock_guard lock(mix_mutex_);
  return Milliseconds(Available());
}

int MixStreams::PacingLevelMS() const {
  const std::lock_guard lock(mix_mutex_);
  const int level_ms = Milliseconds(Available());
  // Once the fade has been played, only a write starts the ramp, and a faded mix does not drain. At exactly
  // the target it would stay silent. Until then the decoders stop at the target, as they do while it sounds,
  // or they would run through the rest of their stream, and past the room for it.
  return faded_ && fade_samples_remaining_ == 0 ? std::min(level_ms, kTargetMs - 1) : level_ms;
}

std::optional<size_t> MixStreams::SlotOf(DecoderId id) const {
  const auto slot = std::ranges::find(slots_, id, &Slot::owner);
  if (slot == slots_.end()) return std::nullopt;
  return slot - slots_.begin();
}

std::optional<size_t> MixStreams::SlotOfRunningMix(DecoderId id) const {
  if (!OVK_EXPECT_AS(pcmmixer_.has_value(), "pcmmixer16_ != nullptr || pcmmixer32_ != nullptr"))
    return std::nullopt;
  return SlotOf(id);
}

int MixStreams::Available() const {
  return pcmmixer_ ? std::visit([](const auto& mixer) { return mixer.Available(); }, *pcmmixer_) : 0;
}

int MixStreams::Samples(int milliseconds) const {
  // The product needs 64 bits: a minute at 48 kHz is 5,760,000,000 before the division and
  // 5,760,000 samples after it. The result counts both channels and is rounded down.
  return static_cast<int>(int64_t{mix_sampling_rate_} * kChannels * milliseconds / 1000);
}

int MixStreams::Milliseconds(int samples) const {
  // The rate is zero until the first claim, and the division below would fail.
  if (mix_sampling_rate_ == 0) return 0;
  return static_cast<int>(int64_t{samples} * 1000 / (int64_t{mix_sampling_rate_} * kChannels));
}

void MixStreams::LogStatistics(int available0, int available1) {
  // The count grows with the output, silence included, but is looked at only on a write, so a mix
  // that nobody writes to logs nothing.
  if (samples_since_statistics_ <= Samples(kStatisticsPeriodMs)) return;
  samples_since_statistics_ = 0;
  DebugLog::Output(DebugLog::VERBOSE, "Stream 0: %d (%d ms) Stream 1: %d (%d ms)\n", available0,
                   Milliseconds(available0), available1, Milliseconds(available1));
}

}  // namespace orvik

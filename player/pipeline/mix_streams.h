#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <variant>

#include "player/pipeline/decoder_observer.h"
#include "player/pipeline/pcm_mixer.h"
#include "utility/bytes.h"

namespace orvik {

// The stereo audio between the mixing decoders and the mix pipeline: two streams, who owns them, and the
// fades. The output starts silent, ramps in when more than kTargetMs are buffered, and fades out when the
// streams run short or one is halted. It knows no GStreamer. Callable from any thread.
class MixStreams {
 public:
  static constexpr int kTargetMs = 650;

  enum class Claimed { kNothing, kRunningMix, kMixToRestart };

  // Gives the decoder a stream. With another rate or depth than the running mix's, Restart must follow.
  Claimed Claim(DecoderId id, int rate, int bits_per_sample);
  // Starts over, empty and silent, at the rate last claimed. The depth is 16 or 32. Returns a stream's
  // capacity.
  int Restart(int bits_per_sample);
  // The stream's samples go on playing. True if no stream has an owner now.
  bool Release(DecoderId id);
  // Gives the memory back.
  void Free();

  // Buffers a decoder's samples, unless it is halted or has no stream. True if the output now ramps in.
  bool Write(DecoderId id, ByteView pcm);
  // The decoder writes nothing more, so what the mix holds is heard even below the target. True if the
  // output now ramps in.
  bool End(DecoderId id);
  // Fills all of `pcm`, with silence where need be. True if the streams ran short and now fade out. It goes
  // through `pcm` in steps no longer than the fade, so that a step either is all sound or begins the fade,
  // and the sound never stops unfaded however long a read is. A fade ends in the read that begins it, so that
  // whatever follows the buffer that began it follows the whole fade.
  bool Read(MutableByteView pcm);

  // Fades the decoder's stream out and drops what it writes until Restore.
  void Halt(DecoderId id);
  void Restore(DecoderId id);
  bool IsHalted(DecoderId id) const;

  int sampling_rate() const;
  // kTargetMs in samples.
  int TargetSamples() const;
  int NumClaimed() const;
  bool HasFaded() const;
  // Faded out, and nothing of the fade left to play.
  bool IsSilent() const;
  int SamplesDurationMS() const;
  // The level that paces the decoders: the buffered duration, but below the target until the ramp has begun.
  int PacingLevelMS() const;

 private:
  using PCMMixer16 = PCMMixer<int32_t, int16_t>;
  using PCMMixer32 = PCMMixer<int64_t, int32_t>;
  struct Slot {
    DecoderId owner = kNoDecoder;
    bool halted = false;
    bool written = false;  // since the owner claimed it
    bool ended = false;    // the owner writes nothing more, until a halt
  };

  // All of these are called with the mutex held.
  std::optional<size_t> SlotOf(DecoderId id) const;
  std::optional<size_t> SlotOfRunningMix(DecoderId id) const;
  int Available() const;
  int Samples(int milliseconds) const;
  int Milliseconds(int samples) const;
  template <typename Mixer>
  bool WriteTo(Mixer& mixer, size_t slot, ByteView pcm);
  // True if the output ramps in, which it does once silent with more than `threshold` samples buffered.
  template <typename Mixer>
  bool RampIn(Mixer& mixer, int threshold);
  // The threshold above which a faded mix ramps in: any sound at all once a stream has ended.
  int RampThreshold() const;
  // `pcm` is the first step of `rest`, which runs to the end of the read.
  template <typename Mixer>
  bool ReadFrom(Mixer& mixer, MutableByteView pcm, ByteView rest);
  void LogStatistics(int available0, int available1);

  mutable std::mutex mix_mutex_;
  std::array<Slot, 2> slots_;
  int mix_sampling_rate_ = 0;
  std::optional<std::variant<PCMMixer16, PCMMixer32>> pcmmixer_;
  bool faded_ = false;
  int fade_samples_remaining_ = 0;
  int64_t samples_since_statistics_ = 0;
};

}  // namespace orvik

#pragma once

#include <mutex>
#include <vector>

#include "player/pipeline/decoder.h"
#include "player/pipeline/media_source.h"
#include "player/pipeline/output_chain.h"
#include "utility/glib_signal.h"

namespace orvik {

// Decodes a file or an HTTP stream for the mix, as 32-bit stereo at the stream's own rate:
//
//   source -> decodebin -> audioconvert -> volume -> appsink
//
// Buffers wait in the appsink until the mix has room, and the decoder waits while the appsink is full, so
// that it runs as far ahead of the output as the mix's target and no further. Paused, it hands the mix
// nothing more, so that what is heard after a pause is what the mix holds. Made a preload, the decoder keeps
// the start of its stream and its events to itself, and pauses; Play then hands them over. A stream shorter
// than the preload completes it at its end, which Play hands over behind its samples. The end of the stream
// is reported once, and again only after a seek.
class DecoderMix : public Decoder {
 public:
  bool Init(DecoderId id) final;
  void Term() final;
  void Play() final;
  void Pause() final;
  void Stop() final;
  void FastPoll() final;
  void SetVolume(Volume volume) final { output_.SetVolume(volume); }
  void SetMixerLevel(int level_ms, int target_ms) final;
  // The mute follows the mix pipeline, so there is no unmute to ask for.
  void EventProcessed(const PlayerEvent&) final {}

  // Makes this decoder a preload that collects so many samples.
  void SetPreloadBufferSamples(int samples);
  // Starts collecting. A stream of another rate is held back and never completes; 0 accepts any.
  void BeginPreload(int required_sampling_rate);
  bool IsPreloaded() const;

 protected:
  DecoderMix(MediaSource source, int64_t latency_time_us)
      : Decoder(latency_time_us), source_(std::move(source)) {}

 private:
  struct Preload {
    int missing_samples = 0;
    std::vector<GPtr<GstBuffer>> buffers;
    int64_t duration_ns = 0;
    std::optional<OVKPlayableMetadata> metadata;
    bool ended = false;
  };

  void SeekBegins() final;
  void SeekCompletes() final;
  void SendEvent(const PlayerEvent& event) final;
  DebugLog::Level GetStateTransitionDebugLevel() const final;

  void OnNewPad(GstPad* pad);
  void OnNoMorePads(GstElement* decodebin);
  bool AcceptsStream(GstPad* pad, const GstCaps* caps) const;
  bool WantsSample() const;  // under the mutex
  void TryPullSample();
  // Under the mutex. True for the buffer that completes the preload.
  bool Collect(GstBuffer* buffer);
  void HandOverPreload();
  void StopPipeline();
  void ClearPreloadBuffers();
  void TerminateMix();

  const MediaSource source_;
  OutputChain output_;
  SignalConnection pad_added_;
  SignalConnection no_more_pads_;
  SignalConnection new_sample_;
  std::mutex pad_mutex_;     // a container can announce its streams from several threads
  bool audio_seen_ = false;  // under pad_mutex_: a pad carried audio, taken or not

  // Guards what follows. It is held from pulling a buffer until the mix has it: both the decoder's streaming
  // thread and the mix's pull, and must not overtake each other.
  mutable std::mutex mutex_;
  GstElement* appsink_ = nullptr;
  std::optional<Preload> preload_;
  int required_sampling_rate_ = 0;
  int mixer_level_ms_ = 0;
  int mixer_target_ms_ = 0;
  bool paused_ = false;
  bool end_reported_ = false;
};

class DecoderMixFile final : public DecoderMix {
 public:
  DecoderMixFile(const OVKPlayable& playable, int64_t latency_time_us)
      : DecoderMix(MediaSource::File(playable.uri), latency_time_us) {}
  ~DecoderMixFile() override { Term(); }
};

class DecoderMixHttp final : public DecoderMix {
 public:
  DecoderMixHttp(const OVKPlayable& playable, int64_t latency_time_us)
      : DecoderMix(MediaSource::Http(playable.uri), latency_time_us) {}
  ~DecoderMixHttp() override { Term(); }
};

}  // namespace orvik

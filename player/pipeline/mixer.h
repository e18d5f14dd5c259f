#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "player/pipeline/decoder_mix.h"
#include "player/pipeline/decoder_observer.h"
#include "player/pipeline/mix_pipeline.h"
#include "player/pipeline/mix_streams.h"
#include "player/pipeline/output_mute.h"

namespace orvik {

// The player's audio engine. It owns the decoders, passes on the events of the current one, works the mute,
// and runs the mix for as long as a mixing decoder has a stream in it.
//
// Locks are taken in this order: mix_pipeline_mutex_, decoder_map_mutex_, a DecoderMix's, the MixStreams'.
// The mix's streaming thread takes all but the first, which is held while that thread is joined.
class Mixer final : private MixPipeline::Client {
 public:
  // Set up and tear down GStreamer, once per process.
  static void InitClass();
  static void TermClass();

  // An empty name means no mute plug-in. The mix plays into the sound card unless `make_sink` says otherwise.
  Mixer(const std::string& plugin_mute_name, std::weak_ptr<DecoderObserver> observer,
        MixPipeline::SinkFactory make_sink = MixPipeline::MakeAlsaSink);
  ~Mixer();

  // On the player's thread. An id that the mixer does not hold is ignored, and answered with false or
  // nothing.

  // Initialises the decoder and makes it the current one.
  std::optional<DecoderId> AddDecoder(std::unique_ptr<Decoder> decoder);
  bool RemoveDecoder(DecoderId id);

  std::optional<DecoderId> AddPreload(std::unique_ptr<DecoderMix> decoder);
  bool BeginPreload(DecoderId id);
  bool IsPreloaded(DecoderId id) const;
  // Makes the preload the current decoder; the next Play starts it.
  bool ActivatePreload(DecoderId id);
  bool RemovePreload(DecoderId id);

  bool SetDecoderVolume(DecoderId id, Volume volume);
  std::optional<int64_t> GetPosition(DecoderId id) const;
  void SetPosition(DecoderId id, int64_t position_ms);
  void EventProcessed(DecoderId id, const PlayerEvent& event);
  void FastPoll(DecoderId id);
  void Poll();

  // These four leave the preloads alone.
  void Play();
  void Pause();
  void Stop();
  void Flush();

  // Ends the mix's output; an EOS event with kNoDecoder follows.
  void PushEndOfStream();
  // Ends it right behind the fade-out that follows the last of its sound, or now if it is silent.
  void EndAfterFade();
  // Takes EndAfterFade back. False if the output is ending already.
  bool KeepOutput();
  // True if no MixerFade event is to be expected, because the mix has nothing audible left.
  bool HasFaded() const;
  // True while the mix holds little enough that a preload's samples fit in behind it.
  bool HasRoomForPreload() const;
  // True while the mix plays into the sink, which may still be sounding after it has faded.
  bool HasOutput() const;

  // From any thread.

  void SetPluginMute(bool mute) { mute_.Set(mute); }
  int GetNumAllocatedMixes() const { return streams_.NumClaimed(); }
  int GetSamplesDurationMS() const { return streams_.SamplesDurationMS(); }
  int GetPacingLevelMS() const { return streams_.PacingLevelMS(); }
  bool IsHalted(DecoderId id) const { return streams_.IsHalted(id); }

  // For the mixing decoders.
  void AllocateMix(DecoderId id, GstCaps* caps);
  void DeallocateMix(DecoderId id);
  void PushMixBuffer(DecoderId id, GstBuffer* buffer);
  void HaltMix(DecoderId id) { streams_.Halt(id); }
  void RestoreMix(DecoderId id) { streams_.Restore(id); }

 private:
  class DecoderObserverType;

  bool FillOutput(MutableByteView pcm) override;
  bool IsSilent() const override;
  void OutputFaded() override;
  void OutputPushed() override;
  void OutputEnded() override;
  void OutputFailed() override;

  std::optional<DecoderId> InitDecoder(Decoder* decoder);
  Decoder* FindDecoder(DecoderId id) const;
  DecoderMix* FindPreload(DecoderId id) const;
  void DestroyMixPipeline();
  void NotifyObserver(DecoderId id, const PlayerEvent& event) const;

  const std::weak_ptr<DecoderObserver> observer_;
  const std::shared_ptr<DecoderObserver> decoder_observer_;
  const MixPipeline::SinkFactory make_sink_;
  std::atomic<DecoderId> current_decoder_id_ = kNoDecoder;
  OutputMute mute_;
  MixStreams streams_;

  // Only the player's thread changes the map, so only that thread may read it without the mutex.
  std::mutex decoder_map_mutex_;
  std::map<DecoderId, std::unique_ptr<Decoder>> decoder_map_;
  std::map<DecoderId, std::unique_ptr<DecoderMix>> preloader_map_;  // the player's thread only

  mutable std::mutex mix_pipeline_mutex_;
  std::unique_ptr<MixPipeline> mix_pipeline_;
};

}  // namespace orvik

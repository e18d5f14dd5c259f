#pragma once

#include <array>
#include <mutex>

#include "player/pipeline/decoder.h"
#include "player/pipeline/media_source.h"
#include "player/pipeline/output_chain.h"
#include "utility/glib_signal.h"

namespace orvik {

// Plays a file or an HTTP stream straight to ALSA:
//
//   source -> decodebin -> queue -> audioconvert -> volume -> alsasink
//
// All behind the decodebin is built, on a streaming thread, when the audio pad appears.
class DecoderNomix : public Decoder {
 public:
  bool Init(DecoderId id) final;
  void Term() final;
  void Pause() final;
  void Stop() final;
  void SetVolume(Volume volume) final { output_.SetVolume(volume); }

 protected:
  DecoderNomix(MediaSource source, int64_t latency_time_us)
      : Decoder(latency_time_us), source_(std::move(source)) {}

 private:
  void OnPadAdded(GstPad* pad);
  void OnPadRemoved(GstPad* pad);
  void OnNoMorePads(GstElement* decodebin);

  const MediaSource source_;
  OutputChain output_;
  SignalConnection pad_added_;
  SignalConnection pad_removed_;
  SignalConnection no_more_pads_;

  std::mutex pad_mutex_;  // a container can announce its streams from several threads
  GstPad* pad_ = nullptr;
  bool audio_seen_ = false;                    // a pad carried audio, taken or not
  std::array<GstElement*, 4> pad_elements_{};  // sink first
};

class DecoderNomixFile final : public DecoderNomix {
 public:
  DecoderNomixFile(const OVKPlayable& playable, int64_t latency_time_us)
      : DecoderNomix(MediaSource::File(playable.uri), latency_time_us) {}
  ~DecoderNomixFile() override { Term(); }
};

class DecoderNomixHttp final : public DecoderNomix {
 public:
  DecoderNomixHttp(const OVKPlayable& playable, int64_t latency_time_us)
      : DecoderNomix(MediaSource::Http(playable.uri), latency_time_us) {}
  ~DecoderNomixHttp() override { Term(); }
};

}  // namespace orvik

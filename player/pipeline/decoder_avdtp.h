#pragma once

#include <atomic>

#include "player/pipeline/buffer_statistics.h"
#include "player/pipeline/decoder.h"
#include "player/pipeline/output_chain.h"
#include "utility/glib_signal.h"
#include "utility/queue.h"

namespace orvik {

// Plays the SBC stream of a BlueZ media transport. One pipeline receives, the other plays:
//
//   avdtpsrc -> rtpsbcdepay -> sbcparse -> sbcdec -> appsink
//   appsrc -> queue2 -> audioconvert -> volume -> alsasink
//
// In between, buffers are stamped anew on a gapless timeline, whenever they arrived. The queue absorbs the
// jitter, and its buffering messages start and stop the output. The player sees the first pipeline only.
class DecoderAvdtp final : public Decoder {
 public:
  // A playable that is refused is logged here, and fails Init.
  DecoderAvdtp(const OVKPlayable& playable, int64_t latency_time_us);
  ~DecoderAvdtp() override { Term(); }

  bool Init(DecoderId id) override;
  void Term() override;
  void Play() override;
  void Pause() override;
  void Stop() override;
  void Poll() override;
  void FastPoll() override;
  void SetVolume(Volume volume) override { output_.SetVolume(volume); }
  // The unmute waits for the output pipeline, not for the receiving one.
  void EventProcessed(const PlayerEvent&) override {}

 private:
  // A bus handler must not change its pipeline's state, so it leaves these to the player's thread.
  enum class Command { kPlay, kPause, kStop, kUnmute };

  void BuildReceivingPipeline();
  void BuildAudioPipeline();
  void StopOutput();

  static GstPadProbeReturn OnDecodedEvent(GstPad*, GstPadProbeInfo* info, gpointer self);
  void NewSample(GstElement* appsink);
  void OnAudioBusMessage(GstMessage* message);
  void OnBuffering(GstMessage* message);
  void QueueCommand(Command command);
  void DropCommands();

  std::string transport_;
  std::string codec_;
  const uint32_t sink_buffer_ms_;

  std::atomic<bool> play_requested_ = false;
  std::atomic<bool> buffering_ = false;
  std::atomic<int64_t> output_time_ns_ = 0;
  Queue<Command> commands_;
  BufferStatistics statistics_;
  bool output_stopped_ = true;

  std::optional<Pipeline> audio_pipeline_;
  GstElement* appsrc_ = nullptr;
  GstElement* queue_ = nullptr;
  OutputChain output_;
  SignalConnection new_sample_;
};

}  // namespace orvik

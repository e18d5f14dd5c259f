#pragma once

#include <atomic>

#include "player/pipeline/clock_alarm.h"
#include "player/pipeline/decoder.h"
#include "player/pipeline/output_chain.h"
#include "player/pipeline/pcm_timeline.h"
#include "player/pipeline/producer_connection.h"
#include "utility/data_duplex.h"
#include "utility/glib_signal.h"

namespace orvik {

// Plays the PCM that a source serves on its producer socket, asking for it as the sink needs it:
//
//   appsrc -> audioconvert -> volume -> alsasink
//
// On the datagram pair it tells the source the pipeline's clock, and hears the triggers by which the source
// schedules its audio on that clock. Only the appsrc's streaming thread ever waits for the source.
class DecoderSocket final : public Decoder {
 public:
  // A playable that is refused is logged here, and fails Init.
  DecoderSocket(const OVKPlayable& playable, int64_t latency_time_us);
  ~DecoderSocket() override { Term(); }

  bool Init(DecoderId id) override;
  void Term() override;
  void Play() override;
  void Pause() override;
  void Stop() override;
  void Flush() override;
  void Poll() override;
  void SetVolume(Volume volume) override { output_.SetVolume(volume); }

 private:
  class DataDuplexObserverType;

  void NewClock() override;
  void SetTaskPool(GstElement* owner, GstTask* task) override;

  bool ConnectIPC();
  void BuildPipeline();
  static GstPadProbeReturn OnFirstBuffer(GstPad* pad, GstPadProbeInfo*, gpointer self);
  int FrameBytes() const { return format_.channels * format_.bits_per_sample / 8; }

  // On the streaming thread.
  void NeedData(guint num_bytes);
  void PushGapBuffer(const PcmTimeline::Silence& silence);
  void PushProducerBuffer(uint32_t frames);

  // On the datagram reader's thread.
  void NotifyTrigger(int64_t trigger_time_ns, std::chrono::nanoseconds transit_time);

  std::optional<int64_t> RunningTimeNs() const;
  bool IsPaused() const;
  void DropOutput();
  void SendClockValue();
  template <typename Fields>
  void SendDatagram(const Fields& fields);
  void CancelClockCallback();

  const std::string location_;
  const OVKPlayableFormat format_;
  const GPtr<GstCaps> caps_;  // null if the playable was refused

  PcmTimeline timeline_;
  ProducerConnection connection_;
  std::shared_ptr<DataDuplexObserverType> duplex_observer_;
  DataDuplex<DataMessagePayload> data_duplex_;
  ClockAlarm first_clock_alarm_;
  std::atomic<bool> clock_running_ = false;
  // The source has closed its stream, or broken it: it wants no clock any more.
  std::atomic<bool> stream_ended_ = false;
  bool stopped_ = false;

  GstElement* appsrc_ = nullptr;
  GstElement* sink_ = nullptr;
  OutputChain output_;
  SignalConnection need_data_;
};

}  // namespace orvik

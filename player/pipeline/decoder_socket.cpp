#include "player/pipeline/decoder_socket.h"

#include <gst/audio/audio.h>

#include <cinttypes>
#include <utility>

#include "player/pipeline/mapped_buffer.h"
#include "player/pipeline/mixer.h"
#include "player/pipeline/stream_thread_pool.h"
#include "utility/sample.h"
#include "utility/socket_source_server.h"

namespace orvik {
namespace {

using namespace std::chrono_literals;

// The sink's clock means little until the device has been running for a while.
constexpr GstClockTime kFirstClockDelay = 200 * GST_MSECOND;

GPtr<GstCaps> AcceptedCaps(const OVKPlayable& playable) {
  if (!OVK_EXPECT(playable.format.channels <= 2) || !OVK_EXPECT(playable.format.sink_buffer_ms > 0) ||
      !OVK_EXPECT(playable.uri.starts_with("unix://"))) {
    return nullptr;
  }
  auto caps = Decoder::FormatToCaps(playable.format);
  GstAudioInfo info;
  if (!OVK_EXPECT(!gst_caps_is_any(caps.get())) ||
      !OVK_EXPECT(gst_structure_has_name(gst_caps_get_structure(caps.get(), 0), "audio/x-raw")) ||
      !OVK_EXPECT(gst_audio_info_from_caps(&info, caps.get())) ||
      // A request cannot say that 18 or 20 bits travel in three bytes.
      !OVK_EXPECT(info.finfo->depth == info.finfo->width)) {
    return nullptr;
  }
  return caps;
}

}  // namespace

class DecoderSocket::DataDuplexObserverType final : public DataDuplexObserver<DataMessagePayload> {
 public:
  explicit DataDuplexObserverType(DecoderSocket& decoder) : decoder_(decoder) {}

  void NotifyData(DataDuplex<DataMessagePayload>& duplex) override {
    auto payload = duplex.ReadTimed(0ms);
    if (!OVK_EXPECT_AS(payload.has_value(), "payload != opt::nullopt")) return;
    if (payload->kind() != DataMessageKind::kTrigger) return;
    DataMessageTrigger trigger(*payload);
    if (!OVK_EXPECT(trigger.FromPayload())) return;
    decoder_.NotifyTrigger(static_cast<int64_t>(trigger.message.trigger_time_ns), payload->transit_time());
  }

 private:
  DecoderSocket& decoder_;
};

DecoderSocket::DecoderSocket(const OVKPlayable& playable, int64_t latency_time_us)
    : Decoder(latency_time_us),
      location_(playable.uri),
      format_(playable.format),
      caps_(AcceptedCaps(playable)),
      timeline_(static_cast<int>(format_.rate_in_hz), FrameBytes()),
      duplex_observer_(std::make_shared<DataDuplexObserverType>(*this)) {}

bool DecoderSocket::Init(DecoderId id) {
  if (!caps_) return false;
  // A trigger can arrive as soon as the datagram socket is bound, and asks the pipeline for its clock.
  CreatePipeline(id);
  if (!OVK_EXPECT(ConnectIPC())) {
    ReleasePipeline();
    return false;
  }
  BuildPipeline();
  return true;
}

bool DecoderSocket::ConnectIPC() {
  if (!OVK_EXPECT(!connection_.IsConnected()) || !OVK_EXPECT(!data_duplex_.IsInitialised())) return false;
  const std::string path(UnixUriPath(location_).value_or(""));

  data_duplex_.SetObserver(duplex_observer_);
  if (!OVK_EXPECT(data_duplex_.Init(path + std::string(kPlayerDatagramSuffix),
                                    path + std::string(kSourceDatagramSuffix),
                                    SocketSourceServer::StreamingThreadNiceInc))) {
    return false;
  }
  if (OVK_EXPECT(connection_.Connect(path))) return true;
  data_duplex_.Term();
  return false;
}

void DecoderSocket::BuildPipeline() {
  appsrc_ = pipeline_->Add("appsrc", "source");
  g_object_set(appsrc_, "format", GST_FORMAT_TIME, "caps", caps_.get(), "is-live", FALSE, nullptr);
  need_data_ = ConnectSignal(appsrc_, "need-data", [this](guint num_bytes) { NeedData(num_bytes); });

  GstElement* sink = sink_ = pipeline_->Add("alsasink", "sink");
  DebugLog::Output(DebugLog::VERBOSE, "DecoderSocket: latency-time: %" PRId64 "\n", latency_time_us_);
  g_object_set(sink, "buffer-time", gint64{format_.sink_buffer_ms} * 1000, nullptr);
  g_object_set(sink, "latency-time", gint64{latency_time_us_}, nullptr);
  output_.Build(*pipeline_, sink);
  OVK_EXPECT(gst_element_link(appsrc_, output_.converter()));

  const auto pad = Adopt(gst_element_get_static_pad(appsrc_, "src"));
  OVK_ASSERT(pad != nullptr);
  gst_pad_add_probe(pad.get(), GST_PAD_PROBE_TYPE_BUFFER, OnFirstBuffer, this, nullptr);
}

GstPadProbeReturn DecoderSocket::OnFirstBuffer(GstPad* pad, GstPadProbeInfo*, gpointer self) {
  const auto caps = Adopt(gst_pad_get_current_caps(pad));
  if (OVK_EXPECT(caps != nullptr)) static_cast<DecoderSocket*>(self)->NotifyAudioInfoFromCaps(caps.get());
  return GST_PAD_PROBE_REMOVE;
}

void DecoderSocket::SetTaskPool(GstElement* owner, GstTask* task) {
  if (owner != appsrc_) return;
  gst_task_set_pool(task, StreamThreadPoolNew(SocketSourceServer::StreamingThreadNiceInc).get());
}

void DecoderSocket::Term() {
  if (!pipeline_) return;
  CancelClockCallback();
  mixer_->SetPluginMute(true);
  connection_.Interrupt();
  pipeline_->SetState(GST_STATE_NULL);
  // Until now a streaming thread could arm the alarm again.
  CancelClockCallback();
  data_duplex_.Term();
  connection_.Close();

  need_data_.Disconnect();
  output_.Forget();
  appsrc_ = sink_ = nullptr;
  ReleasePipeline();
}

void DecoderSocket::Play() {
  if (std::exchange(stopped_, false)) connection_.Resume();
  Decoder::Play();
}

void DecoderSocket::Pause() {
  CancelClockCallback();
  mixer_->SetPluginMute(true);
  Decoder::Pause();
}

void DecoderSocket::Stop() {
  CancelClockCallback();
  mixer_->SetPluginMute(true);
  connection_.Interrupt();
  stopped_ = true;
  Decoder::Stop();
}

// A paused device keeps its frames through a flush and would play them as it resumes, and the next frame,
// stamped behind them, would follow that much silence later: a paused output drops them. A playing one goes
// on as it was, its clock stepping over what the flush dropped while the next frames come.
void DecoderSocket::Flush() {
  const bool paused = IsPaused();
  connection_.Interrupt();
  SendFlushStart();
  // With the stream lock the streaming thread is out of NeedData, and stays out until the flush stops.
  const auto pad = Adopt(gst_element_get_static_pad(appsrc_, "src"));
  GST_PAD_STREAM_LOCK(pad.get());
  if (paused) {
    DropOutput();
    // A paused pipeline resumes at its start time, the next frame with it: the device's delay before the drop
    // says nothing of where it restarts, and a pipeline that never played has no clock to ask.
    const GstClockTime start_ns = gst_element_get_start_time(pipeline_->get());
    if (GST_CLOCK_TIME_IS_VALID(start_ns)) timeline_.Restart(static_cast<int64_t>(start_ns));
  }
  connection_.Resume();
  GST_PAD_STREAM_UNLOCK(pad.get());
  SendFlushStop();
}

bool DecoderSocket::IsPaused() const {
  GstElement* pipeline = pipeline_->get();
  GST_OBJECT_LOCK(pipeline);
  const bool paused = GST_STATE_TARGET(pipeline) == GST_STATE_PAUSED;
  GST_OBJECT_UNLOCK(pipeline);
  return paused;
}

// The flush has paused the ring buffer, which keeps the device's frames for a resume; stopping it drops them.
void DecoderSocket::DropOutput() {
  GstAudioRingBuffer* ring = GST_AUDIO_BASE_SINK(sink_)->ringbuffer;
  if (ring == nullptr || !gst_audio_ring_buffer_is_acquired(ring)) return;
  gst_audio_ring_buffer_stop(ring);
  // Read now, the sink's clock stands at the device's pointer, and it never goes back. The resume places the
  // start time there even where the device, as PulseAudio's ALSA plug-in does, still counts the dropped
  // frames as delay when asked again; the stream's first frames would otherwise fall behind the pointer and
  // be lost.
  if (const auto clock = Adopt(gst_element_get_clock(pipeline_->get()))) gst_clock_get_time(clock.get());
}

void DecoderSocket::Poll() {
  if (clock_running_) SendClockValue();
  Decoder::Poll();
}

void DecoderSocket::NeedData(guint num_bytes) {
  if (!OVK_EXPECT(num_bytes != 0)) return;
  if (const auto silence = timeline_.TakeSilence()) {
    PushGapBuffer(*silence);
    if (!silence->closes_gap) return;
  }
  PushProducerBuffer((num_bytes + FrameBytes() - 1) / FrameBytes());
}

void DecoderSocket::PushGapBuffer(const PcmTimeline::Silence& silence) {
  auto buffer = Adopt(gst_buffer_new_and_alloc(silence.frames * FrameBytes()));
  Sample::WriteSilence(format_.signed_sample, format_.little_endian_sample, format_.bits_per_sample,
                       silence.frames * format_.channels, MappedBuffer(buffer.get(), GST_MAP_WRITE).bytes());
  GST_BUFFER_PTS(buffer.get()) = timeline_.SinkTimeNs(silence.pts_ns);
  PushBuffer(appsrc_, std::move(buffer));
}

void DecoderSocket::PushProducerBuffer(uint32_t frames) {
  const PCMRequest request{.num_samples = frames * format_.channels,
                           .bits_per_sample = format_.bits_per_sample,
                           .signed_sample = format_.signed_sample,
                           .little_endian_sample = format_.little_endian_sample,
                           .duration_ns = timeline_.RequestDurationNs(frames),
                           .pts_ns = static_cast<uint64_t>(timeline_.push_time_ns()),
                           .triggered = timeline_.triggered()};
  auto buffer = Adopt(gst_buffer_new_and_alloc(request.answer_size()));
  const auto result = connection_.Fetch(request, MappedBuffer(buffer.get(), GST_MAP_WRITE).bytes());

  if (result == ProducerConnection::Result::kDone) {
    GST_BUFFER_PTS(buffer.get()) = timeline_.SinkTimeNs(static_cast<int64_t>(request.pts_ns));
    timeline_.Advance(frames);
    PushBuffer(appsrc_, std::move(buffer));
  } else if (result != ProducerConnection::Result::kInterrupted) {
    if (result == ProducerConnection::Result::kEnded)
      DebugLog::Output(DebugLog::INFO, "DecoderSocket: End of stream\n");
    stream_ended_ = true;
    gst_app_src_end_of_stream(GST_APP_SRC(appsrc_));
  }
}

void DecoderSocket::NotifyTrigger(int64_t trigger_time_ns, std::chrono::nanoseconds transit_time) {
  timeline_.SetTrigger(trigger_time_ns);
  const auto running_time_ns = RunningTimeNs();
  if (!OVK_EXPECT(running_time_ns.has_value())) return;

  // In milliseconds no difference overflows, whatever the source has sent.
  const int64_t trigger_ms = trigger_time_ns / GST_MSECOND;
  const int64_t running_ms = *running_time_ns / GST_MSECOND;
  const int64_t pushed_ms = timeline_.push_time_ns() / GST_MSECOND;
  const int64_t buffer_margin_ms = trigger_ms - pushed_ms;
  DebugLog::Output(OVK_EXPECT(buffer_margin_ms >= 0) ? DebugLog::INFO : DebugLog::ERROR,
                   "NotifyTrigger: IPC: %" PRId64 "ms RunMargin: %" PRId64 "ms BuffDepth: %" PRId64
                   "ms BuffMargin: %" PRId64 "ms\n",
                   int64_t{transit_time / 1ms}, trigger_ms - running_ms, pushed_ms - running_ms,
                   buffer_margin_ms);
}

std::optional<int64_t> DecoderSocket::RunningTimeNs() const {
  const auto clock = Adopt(gst_element_get_clock(pipeline_->get()));
  if (!OVK_EXPECT(clock != nullptr)) return std::nullopt;
  return GST_CLOCK_DIFF(gst_element_get_base_time(pipeline_->get()), gst_clock_get_time(clock.get()));
}

void DecoderSocket::NewClock() {
  const auto clock = Adopt(gst_element_get_clock(pipeline_->get()));
  if (!OVK_EXPECT(clock != nullptr)) return;
  first_clock_alarm_.Arm(clock.get(), kFirstClockDelay, [this] {
    // A source may use the clock as soon as it hears of it, so a value goes first.
    SendClockValue();
    clock_running_ = true;
    SendDatagram(orvik::NewClock{});
  });
}

void DecoderSocket::SendClockValue() {
  const auto running_time_ns = RunningTimeNs();
  if (!running_time_ns) return;
  SendDatagram(
      ClockValue{.player_clock = static_cast<uint64_t>(*running_time_ns), .system_clock = MonotonicRawNs()});
}

template <typename Fields>
void DecoderSocket::SendDatagram(const Fields& fields) {
  if (stream_ended_) return;
  DataMessagePayload payload;
  DataMessage<Fields>(payload, fields).ToPayload();
  // A source that ends its stream closes the stream's socket before its datagram socket, and may do so
  // before the streaming thread has asked it for more.
  OVK_EXPECT_AS(data_duplex_.Write(payload) || connection_.IsClosedBySource(), "data_duplex_.Write(payload)");
}

void DecoderSocket::CancelClockCallback() {
  first_clock_alarm_.Cancel();
  clock_running_ = false;
}

}  // namespace orvik

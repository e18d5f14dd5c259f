/*
 * Playback starts in a chain of steps: Play brings the output to PAUSED, the receiving pipeline
 * fills the output's queue, a report of 100 % queues kPlay, and the arrival in PLAYING queues
 * kUnmute. NewSample carries decoded audio across on the receiving side's streaming thread. The
 * output's bus handler only queues commands and asks for a fast poll; FastPoll then carries them
 * out. Both sides read play_requested_, which decides whether a drained queue means a pause for
 * refilling or a stop.
 */
#include "player/pipeline/decoder_avdtp.h"

#include <gst/app/gstappsink.h>

#include <cinttypes>
#include <utility>

#include "player/pipeline/avdtp_guard.h"
#include "player/pipeline/mixer.h"
#include "utility/expect.h"
#include "utility/secret.h"

namespace orvik {
namespace {

constexpr std::string_view kScheme = "avdtp://";
constexpr std::string_view kSbc = "audio/x-sbc";
// Typed guint64 because it goes through the variable arguments of g_object_set, which reads them
// at the property's own width.
constexpr guint64 kQueueTime = 200 * GST_MSECOND;

}  // namespace

// Either early return leaves codec_ empty, which is how Init learns that the playable was refused.
DecoderAvdtp::DecoderAvdtp(const OVKPlayable& playable, int64_t latency_time_us)
    : Decoder(latency_time_us), sink_buffer_ms_(playable.format.sink_buffer_ms) {
  if (!OVK_EXPECT(playable.uri.starts_with(kScheme))) {
    DebugLog::Output(DebugLog::ERROR, "Bad avdtp url: %s\n", MaskUrl(playable.uri).c_str());
    return;
  }
  transport_ = playable.uri.substr(kScheme.size());
  if (!OVK_EXPECT(playable.format.codec == kSbc)) {
    DebugLog::Output(DebugLog::ERROR, "Codec not supported: %s\n", playable.format.codec.c_str());
    return;
  }
  codec_ = playable.format.codec;
}

bool DecoderAvdtp::Init(DecoderId id) {
  if (!OVK_EXPECT(codec_ == kSbc)) return false;
  // The source element would make a bus proxy of any text, and crash for want of it.
  if (!OVK_EXPECT(g_variant_is_object_path(transport_.c_str()))) return false;
  CreatePipeline(id);
  BuildReceivingPipeline();
  BuildAudioPipeline();
  // The new queue reports that it is empty. Nobody listens yet, so no fast poll would take that command.
  DropCommands();
  return true;
}

void DecoderAvdtp::BuildReceivingPipeline() {
  GuardAvdtpSourcesAgainstLossOfBluez();
  GstElement* source = pipeline_->Add("avdtpsrc", "source");
  g_object_set(source, "transport", transport_.c_str(), nullptr);
  DebugLog::Output(DebugLog::WARNING, "DecoderAvdtp::Init set transport to %s\n", transport_.c_str());
  GstElement* depayloader = pipeline_->Add("rtpsbcdepay", "depayload");
  GstElement* parser = pipeline_->Add("sbcparse", "parse");
  GstElement* decoder = pipeline_->Add("sbcdec", "decoder");
  GstElement* appsink = pipeline_->Add("appsink", "asink");
  // Signals are off by default in an appsink, and without them NewSample would not be called.
  g_object_set(appsink, "max-buffers", 1u, "emit-signals", TRUE, nullptr);
  // The queue is in the other pipeline. With a deadline the sink would warn, on the bus, that it has none.
  g_object_set(appsink, "processing-deadline", guint64{0}, nullptr);
  new_sample_ = ConnectSignal(appsink, "new-sample", [this, appsink] {
    NewSample(appsink);
    return GST_FLOW_OK;
  });
  OVK_EXPECT(gst_element_link_many(source, depayloader, parser, decoder, appsink, nullptr));

  // Caps travel ahead of the first buffer, so a probe on the decoder's output can hand them to
  // appsrc before NewSample pushes anything.
  const auto pad = Adopt(gst_element_get_static_pad(decoder, "src"));
  OVK_ASSERT(pad != nullptr);
  gst_pad_add_probe(pad.get(), GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, OnDecodedEvent, this, nullptr);
}

void DecoderAvdtp::BuildAudioPipeline() {
  audio_pipeline_.emplace("audio pipeline", [this](GstMessage* message) { OnAudioBusMessage(message); });
  appsrc_ = audio_pipeline_->Add("appsrc", "source");
  // An appsrc counts in bytes by default, but the buffers from NewSample are stamped in time.
  g_object_set(appsrc_, "format", GST_FORMAT_TIME, nullptr);
  queue_ = audio_pipeline_->Add("queue2", "aqueue");
  g_object_set(queue_, "use-buffering", TRUE, "max-size-time", kQueueTime, "high-watermark", 1.0, nullptr);
  GstElement* sink = audio_pipeline_->Add("alsasink", "sink");
  // The property is in microseconds, so 100 ms becomes 100000. Widening before the multiplication
  // also gives the variable arguments the gint64 they need.
  g_object_set(sink, "buffer-time", gint64{sink_buffer_ms_} * 1000, nullptr);
  output_.Build(*audio_pipeline_, sink);
  OVK_EXPECT(gst_element_link_many(appsrc_, queue_, output_.converter(), nullptr));
}

// The destructor comes here even when Init refused the playable. Nothing has been built then, and
// StopOutput would have no output pipeline to stop.
void DecoderAvdtp::Term() {
  if (!pipeline_) return;
  StopOutput();
  // The receiving side pushes into the output until it has stopped.
  ReleasePipeline();
  new_sample_.Disconnect();
  output_.Forget();
  // These point at elements of the output pipeline, so they are cleared before it goes.
  appsrc_ = queue_ = nullptr;
  audio_pipeline_.reset();
}

void DecoderAvdtp::Play() {
  play_requested_ = true;
  // The queue fills while paused, and its report of 100 % starts the output. That report comes only after the
  // queue has run empty, so an output that has outlasted a short pause must be left running.
  if (std::exchange(output_stopped_, false)) audio_pipeline_->SetState(GST_STATE_PAUSED);
  Decoder::Play();
}

// Leaves the output running, so that what is already queued plays out. With the flag cleared, the
// drained queue that follows is taken for a stop and not for an underrun.
void DecoderAvdtp::Pause() {
  play_requested_ = false;
  Decoder::Pause();
}

void DecoderAvdtp::Stop() {
  play_requested_ = false;
  StopOutput();
  Decoder::Stop();
  // A command still waiting would start or unmute the stopped output.
  DropCommands();
}

// Mutes before the pipeline goes down; the unmute comes from FastPoll once the output is back in
// PLAYING. Setting output_stopped_ makes the next Play raise the output to PAUSED again. As Term
// calls this too, the mixer must outlive an initialised decoder.
void DecoderAvdtp::StopOutput() {
  mixer_->SetPluginMute(true);
  audio_pipeline_->SetState(GST_STATE_NULL);
  output_stopped_ = true;
}

void DecoderAvdtp::Poll() {
  guint64 level_ns = 0;
  guint level_buffers = 0;
  g_object_get(queue_, "current-level-time", &level_ns, "current-level-buffers", &level_buffers, nullptr);
  DebugLog::Output(DebugLog::VERBOSE, "DecoderAvdtp: buffer level: %" PRIu64 " ms %u buffers\n",
                   level_ns / GST_MSECOND, level_buffers);
  // Both figures are in nanoseconds: what the queue holds now, and where the output's timeline has
  // got to.
  if (const auto report = statistics_.AddSample(level_ns, output_time_ns_)) {
    DebugLog::Output(DebugLog::INFO, "DecoderAvdtp: avg %d ms gradient %E rebuffers %d\n",
                     report->mean_level_ms, report->gradient, report->rebuffers);
  }
  Decoder::Poll();
}

void DecoderAvdtp::FastPoll() {
  // Does not wait. One command is taken per call, matching the one request that QueueCommand makes
  // for each; a request whose command was dropped finds nothing here.
  auto command = commands_.ReadTimed({});
  if (!command) return;
  // Overtaken by a resume, after which nothing would start the output again.
  if (command == Command::kStop && play_requested_) command = Command::kPause;
  switch (*command) {
    case Command::kPlay:
      audio_pipeline_->SetState(GST_STATE_PLAYING);
      break;
    case Command::kPause:
      audio_pipeline_->SetState(GST_STATE_PAUSED);
      statistics_.CountRebuffer();
      break;
    case Command::kStop:
      StopOutput();
      // Restarted output begins a new timeline, so the stamps and the statistics start over with
      // it.
      output_time_ns_ = 0;
      statistics_ = {};
      break;
    case Command::kUnmute:
      mixer_->SetPluginMute(false);
      break;
  }
}

// Stays in place through other events, and removes itself after the first fixed caps. Later caps
// are therefore neither given to appsrc nor reported.
GstPadProbeReturn DecoderAvdtp::OnDecodedEvent(GstPad*, GstPadProbeInfo* info, gpointer self) {
  GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
  if (GST_EVENT_TYPE(event) != GST_EVENT_CAPS) return GST_PAD_PROBE_OK;
  GstCaps* caps = nullptr;
  gst_event_parse_caps(event, &caps);
  if (!OVK_EXPECT(gst_caps_is_fixed(caps))) return GST_PAD_PROBE_OK;

  auto& decoder = *static_cast<DecoderAvdtp*>(self);
  g_object_set(decoder.appsrc_, "caps", caps, nullptr);
  decoder.NotifyAudioInfoFromCaps(caps);
  return GST_PAD_PROBE_REMOVE;
}

void DecoderAvdtp::NewSample(GstElement* appsink) {
  const auto sample = Adopt(gst_app_sink_try_pull_sample(GST_APP_SINK(appsink), 0));
  if (!sample) return;
  // The copy shares the audio, but has time stamps of its own.
  auto buffer = Adopt(gst_buffer_copy(gst_sample_get_buffer(sample.get())));
  // A buffer without a duration does not advance the timeline, so the next one gets the same
  // stamp.
  const int64_t duration_ns =
      GST_BUFFER_DURATION_IS_VALID(buffer.get()) ? GST_BUFFER_DURATION(buffer.get()) : 0;
  // fetch_add returns the value before the addition: two buffers of 10 ms starting from 0 are
  // stamped 0 and 10000000, and leave the counter at 20000000. It is atomic because FastPoll
  // resets it on the player's thread.
  GST_BUFFER_PTS(buffer.get()) = output_time_ns_.fetch_add(duration_ns);
  GST_BUFFER_DTS(buffer.get()) = GST_CLOCK_TIME_NONE;
  PushBuffer(appsrc_, std::move(buffer));
}

void DecoderAvdtp::OnAudioBusMessage(GstMessage* message) {
  const char* source = GST_MESSAGE_SRC_NAME(message);
  switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_EOS:
      DebugLog::Output(DebugLog::WARNING, "DecoderAvdtp: Audio: EOS: %s\n", source);
      break;
    case GST_MESSAGE_ERROR:
      DebugLog::Output(DebugLog::ERROR, "DecoderAvdtp: Audio: Error: %s: %s\n", source,
                       MessageText(message).c_str());
      break;
    case GST_MESSAGE_WARNING:
      DebugLog::Output(DebugLog::WARNING, "DecoderAvdtp: Audio: Warning: %s: %s\n", source,
                       MessageText(message).c_str());
      break;
    case GST_MESSAGE_BUFFERING:
      OnBuffering(message);
      break;
    case GST_MESSAGE_STATE_CHANGED: {
      const StateChange change = ParseStateChange(message);
      DebugLog::Output(DebugLog::VERBOSE, "DecoderAvdtp: Audio: Pipeline: %s State: %s: %s to %s\n",
                       audio_pipeline_->name(), source, gst_element_state_get_name(change.from),
                       gst_element_state_get_name(change.to));
      // Waiting for PLAYING keeps the mute from StopOutput in force until the output runs.
      if (change.to == GST_STATE_PLAYING) QueueCommand(Command::kUnmute);
      break;
    }
    default:
      break;
  }
}

void DecoderAvdtp::OnBuffering(GstMessage* message) {
  int percent = 0;
  gst_message_parse_buffering(message, &percent);
  DebugLog::Output(DebugLog::VERBOSE, "DecoderAvdtp: Buffering: %s %d%%\n", GST_MESSAGE_SRC_NAME(message),
                   percent);
  // Only the first report below 100 queues a command. Reports of 40, 70 and 100 while playback is
  // wanted give kPause, nothing, then kPlay.
  if (percent == 100) {
    buffering_ = false;
    DebugLog::Output(DebugLog::INFO, "DecoderAvdtp: Buffering complete\n");
    QueueCommand(Command::kPlay);
  } else if (!buffering_.exchange(true)) {
    // Read when the queue runs low: still wanting to play means that the stream fell behind,
    // otherwise the audio left over from a pause has run out.
    const bool underrun = play_requested_;
    DebugLog::Output(DebugLog::INFO, "DecoderAvdtp: Start Buffering: %s\n", underrun ? "pause" : "stop");
    QueueCommand(underrun ? Command::kPause : Command::kStop);
  }
}

void DecoderAvdtp::QueueCommand(Command command) {
  // Written before the request, so that the fast poll it causes finds the command.
  commands_.Write(command);
  RequestFastPoll();
}

// Reads without waiting until the queue is empty. Fast polls already requested are not withdrawn,
// and FastPoll ignores them.
void DecoderAvdtp::DropCommands() {
  while (commands_.ReadTimed({})) continue;
}

}  // namespace orvik

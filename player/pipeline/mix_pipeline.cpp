#include "player/pipeline/mix_pipeline.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "player/pipeline/mapped_buffer.h"
#include "utility/debug_log.h"
#include "utility/expect.h"

namespace orvik {
namespace {

// Every buffer costs the streaming thread about as much as mixing its samples does, so while the mix plays
// they are long, about a FLAC frame, as a bare pipeline hands its sink. Silence goes in pieces of half the
// sink's 10 ms segment, so that the sound which ends it waits behind as little of it as can be.
constexpr int kSoundingBlockMs = 100;
// The buffer that carries the fade-out is filled up with silence, which must not hold back the end of stream
// behind the fade, nor what plays after it.
constexpr int kEndingBlockMs = 10;
constexpr int kSilentBlockMs = 5;
constexpr auto kSilentBlock = std::chrono::milliseconds(kSilentBlockMs);
// The sink would take a whole buffer of silence ahead, 200 ms, and the sound that ends it would wait behind
// all of it. While the mix is silent it is kept no further ahead of what the sink has played than this, which
// is still some segments of the sink, so that the sound never comes late.
constexpr auto kSilentLead = std::chrono::milliseconds(30);

}  // namespace

GstElement* MixPipeline::MakeAlsaSink() { return gst_element_factory_make("alsasink", "sink"); }

MixPipeline::MixPipeline(GstCaps* caps, const GstAudioInfo& info, Client& client,
                         const SinkFactory& make_sink)
    : client_(client),
      rate_(info.rate),
      datum_byte_size_(info.bpf),
      pipeline_("mixer", [this](GstMessage* message) { OnBusMessage(message); }),
      app_src_(pipeline_.Add("appsrc", "asrc")) {
  OVK_ASSERT(datum_byte_size_ != 0);
  g_object_set(app_src_, "format", GST_FORMAT_TIME, "caps", caps, nullptr);
  AskFor(kSilentBlockMs);
  need_data_ = ConnectSignal(app_src_, "need-data", [this](guint num_bytes) { NeedData(num_bytes); });
  OVK_EXPECT(gst_element_link(app_src_, pipeline_.Add(make_sink())));
  pipeline_.SetState(GST_STATE_PLAYING);
}

MixPipeline::~MixPipeline() {
  // Reported now, the end of this output would be taken for the end of whatever plays next.
  {
    const std::lock_guard lock(closing_mutex_);
    closing_ = true;
  }
  closing_changed_.notify_all();
  PushEndOfStream();
  pipeline_.StopAndWait("DestroyMixPipeline: asynchronous stop\n");
}

void MixPipeline::PushEndOfStream() { EndIf(false); }

void MixPipeline::EndAfterFade() {
  {
    const std::lock_guard lock(end_mutex_);
    end_after_fade_ = true;
  }
  if (client_.IsSilent()) EndIf(true);
}

bool MixPipeline::KeepPlaying() {
  const std::lock_guard lock(end_mutex_);
  end_after_fade_ = false;
  return end_ == End::kNone;
}

void MixPipeline::EndIf(bool after_fade_only) {
  {
    const std::lock_guard lock(end_mutex_);
    if (end_ != End::kNone || (after_fade_only && !end_after_fade_)) return;
    end_ = filling_ ? End::kAfterFill : End::kPushed;
    if (filling_) return;
  }
  EndStream();
}

bool MixPipeline::IsEnding() {
  const std::lock_guard lock(end_mutex_);
  return end_after_fade_;
}

bool MixPipeline::BeginFill() {
  const std::lock_guard lock(end_mutex_);
  filling_ = end_ != End::kPushed;
  return filling_;
}

void MixPipeline::EndFill() {
  {
    const std::lock_guard lock(end_mutex_);
    filling_ = false;
    if (end_ != End::kAfterFill) return;
    end_ = End::kPushed;
  }
  EndStream();
}

void MixPipeline::EndStream() {
  const GstFlowReturn flow = gst_app_src_end_of_stream(GST_APP_SRC(app_src_));
  // Put off until a buffer was pushed, the end can meet the destructor's stop.
  OVK_EXPECT(flow == GST_FLOW_OK || (flow == GST_FLOW_FLUSHING && closing_));
}

void MixPipeline::NeedData(guint num_bytes) {
  const bool silent = client_.IsSilent();
  if (silent) {
    EndIf(true);  // a fade of another kind, such as a seek's, has silenced the mix
    HoldSilenceBack();
  }
  if (!BeginFill()) return;
  const size_t frames = (num_bytes + datum_byte_size_ - 1) / datum_byte_size_;
  auto buffer = Adopt(gst_buffer_new_and_alloc(frames * datum_byte_size_));
  const bool fades = client_.FillOutput(MappedBuffer(buffer.get(), GST_MAP_WRITE).bytes());

  GST_BUFFER_PTS(buffer.get()) = gst_util_uint64_scale_int(output_frames_, GST_SECOND, rate_);
  output_frames_ += frames;
  const GstFlowReturn flow = PushBuffer(app_src_, std::move(buffer));
  EndFill();
  if (flow == GST_FLOW_EOS && !silent && !closing_) {
    DebugLog::Output(DebugLog::ERROR, "Mixer: %d ms of sound refused after the end of stream\n",
                     static_cast<int>(frames * 1000 / rate_));
  }
  if (fades) {
    EndIf(true);
    client_.OutputFaded();
  }
  client_.OutputPushed();
  AskFor(client_.IsSilent() ? kSilentBlockMs : IsEnding() ? kEndingBlockMs : kSoundingBlockMs);
}

void MixPipeline::HoldSilenceBack() {
  const auto played_ns = pipeline_.PositionNs();
  if (!played_ns) return;
  const auto pushed_ns = static_cast<int64_t>(gst_util_uint64_scale_int(output_frames_, GST_SECOND, rate_));
  const auto lead = std::chrono::nanoseconds(pushed_ns - *played_ns);
  if (lead <= kSilentLead) return;
  // Short enough that a ramp, which only a write into the mix begins, is heard at once.
  std::unique_lock lock(closing_mutex_);
  closing_changed_.wait_for(lock, std::min<std::chrono::nanoseconds>(lead - kSilentLead, kSilentBlock),
                            [this] { return closing_.load(); });
}

// From the next need-data on, the source asks for buffers that long.
void MixPipeline::AskFor(int milliseconds) {
  if (std::exchange(block_ms_, milliseconds) == milliseconds) return;
  const int frames = std::max(rate_ * milliseconds / 1000, 1);
  g_object_set(app_src_, "blocksize", guint(frames * datum_byte_size_), nullptr);
}

void MixPipeline::OnBusMessage(GstMessage* message) {
  if (closing_) return;
  switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_EOS:
      client_.OutputEnded();
      break;
    case GST_MESSAGE_ERROR:
      DebugLog::Output(DebugLog::ERROR, "Mixer: Error: %s: %s\n", GST_MESSAGE_SRC_NAME(message),
                       MessageText(message).c_str());
      if (!failed_.exchange(true)) client_.OutputFailed();
      break;
    case GST_MESSAGE_STATE_CHANGED:
      mix_state_ = ParseStateChange(message).to;
      break;
    default:
      break;
  }
}

}  // namespace orvik

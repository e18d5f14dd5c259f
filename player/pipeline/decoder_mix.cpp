#include "player/pipeline/decoder_mix.h"

#include <gst/app/gstappsink.h>
#include <gst/audio/audio.h>

#include <algorithm>
#include <cinttypes>
#include <utility>

#include "player/pipeline/mixer.h"
#include "utility/expect.h"
#include "utility/text.h"

namespace orvik {
namespace {

constexpr guint64 kDecodebinBufferTime = 2 * GST_SECOND;
// The mix's level alone paces the decoder: the sink does not wait for a clock, which would run apart from the
// DAC's, and holds no more than this many buffers, each a frame of the stream. When they are not taken, the
// streaming thread waits in the sink until they are, or until a flush or a change of state lets it go.
constexpr guint kSinkQueueBuffers = 4;

GPtr<GstCaps> MixCaps(int rate) {
  const std::string text = StringPrintf(
      "audio/x-raw, rate=(int)%d, channels=(int)2, format=(string)S32LE, layout=(string)interleaved, "
      "channel-mask=(bitmask)0x0000000000000003",
      rate);
  DebugLog::Output(DebugLog::VERBOSE, "DecoderMix: Caps: %s\n", text.c_str());
  auto caps = Adopt(gst_caps_from_string(text.c_str()));
  OVK_ASSERT(gst_caps_is_fixed(caps.get()));
  return caps;
}

// Keeps a stream that the mix cannot take from flowing, without the error of an unlinked pad; stopping the
// pipeline releases it.
void HoldBack(GstPad* pad) {
  gst_pad_add_probe(
      pad, GST_PAD_PROBE_TYPE_BLOCK_DOWNSTREAM,
      [](GstPad*, GstPadProbeInfo*, gpointer) -> GstPadProbeReturn { return GST_PAD_PROBE_OK; }, nullptr,
      nullptr);
}

}  // namespace

bool DecoderMix::Init(DecoderId id) {
  OVK_ASSERT(mixer_ != nullptr);
  if (!OVK_EXPECT(!source_.location.empty())) return false;
  CreatePipeline(id);
  GstElement* decodebin = source_.AddDecodebin(*pipeline_, nullptr, nullptr);
  g_object_set(decodebin, "use-buffering", TRUE, "max-size-time", kDecodebinBufferTime, nullptr);
  pad_added_ = ConnectSignal(decodebin, "pad-added", [this](GstPad* pad) { OnNewPad(pad); });
  no_more_pads_ = ConnectSignal(decodebin, "no-more-pads", [this, decodebin] { OnNoMorePads(decodebin); });
  return true;
}

void DecoderMix::Term() {
  if (!pipeline_) return;
  StopPipeline();
  pad_added_.Disconnect();
  no_more_pads_.Disconnect();
  new_sample_.Disconnect();
  output_.Forget();
  appsink_ = nullptr;
  ReleasePipeline();
  TerminateMix();
}

void DecoderMix::Play() {
  HandOverPreload();
  {
    const std::lock_guard lock(mutex_);
    paused_ = false;
  }
  DebugLog::Output(DebugLog::VERBOSE, "Mixer: %d ms\n", mixer_->GetSamplesDurationMS());
  Decoder::Play();
}

void DecoderMix::Pause() {
  {
    // Once it is taken no pull is under way, and the buffers still waiting in the sink stay there.
    const std::lock_guard lock(mutex_);
    paused_ = true;
  }
  Decoder::Pause();
}

void DecoderMix::Stop() {
  StopPipeline();
  TerminateMix();
}

void DecoderMix::StopPipeline() {
  // Releases a streaming thread that waits in the appsink for its buffers to be taken.
  gst_element_send_event(pipeline_->get(), gst_event_new_flush_start());
  Decoder::Stop();
}

void DecoderMix::ClearPreloadBuffers() {
  const std::lock_guard lock(mutex_);
  if (!preload_) return;
  preload_->buffers.clear();
  preload_->duration_ns = 0;
}

void DecoderMix::TerminateMix() {
  ClearPreloadBuffers();
  mixer_->DeallocateMix(decoder_id_);
}

void DecoderMix::SeekBegins() {
  {
    const std::lock_guard lock(mutex_);
    end_reported_ = false;
  }
  mixer_->HaltMix(decoder_id_);
}

void DecoderMix::SeekCompletes() { mixer_->RestoreMix(decoder_id_); }

void DecoderMix::OnNewPad(GstPad* pad) {
  const auto caps = AudioCapsOf(pad, "DecoderMix");
  if (!caps) return;
  DebugLog::Output(DebugLog::VERBOSE, "DecoderMix::OnNewPadProcess: caps: %s\n",
                   Adopt(gst_caps_to_string(caps.get())).get());
  const std::lock_guard pad_lock(pad_mutex_);
  audio_seen_ = true;
  if (!AcceptsStream(pad, caps.get())) return;

  const auto mix_caps = MixCaps(NotifyAudioInfoFromCaps(caps.get()));
  GstElement* appsink = pipeline_->Add("appsink");
  g_object_set(appsink, "caps", mix_caps.get(), "emit-signals", TRUE, "sync", FALSE, "max-buffers",
               kSinkQueueBuffers, "drop", FALSE, nullptr);
  new_sample_ = ConnectSignal(appsink, "new-sample", [this] {
    TryPullSample();
    return GST_FLOW_OK;
  });
  output_.Build(*pipeline_, appsink);
  for (GstElement* element : {appsink, output_.volume_element(), output_.converter()}) {
    gst_element_set_state(element, GST_STATE_PAUSED);
  }
  {
    const std::lock_guard lock(mutex_);
    appsink_ = appsink;
  }
  LinkNewPad(pad, output_.converter(), "DecoderMix");
  mixer_->AllocateMix(decoder_id_, mix_caps.get());
}

// A stream without audio gets no sink, and a pipeline without one prerolls at once. The error goes before
// that preroll, so that the player ends the playable as one that failed before any sound.
void DecoderMix::OnNoMorePads(GstElement* decodebin) {
  {
    const std::lock_guard lock(pad_mutex_);
    if (audio_seen_) return;
  }
  ReportNoAudio(decodebin);
}

bool DecoderMix::AcceptsStream(GstPad* pad, const GstCaps* caps) const {
  const std::lock_guard lock(mutex_);
  if (appsink_) {
    DebugLog::Output(DebugLog::ERROR, "DecoderMix: Ignoring pad as appsink already created\n");
    return false;
  }
  GstAudioInfo info{};
  if (!OVK_EXPECT(gst_audio_info_from_caps(&info, caps))) {
    DebugLog::Output(DebugLog::ERROR, "DecoderMix: Failed %d Hz preload\n", info.rate);
    return false;
  }
  if (required_sampling_rate_ != 0 && required_sampling_rate_ != info.rate) {
    // To be expected where a queue changes rate: the player plays the mix out, and this item starts a new
    // one.
    DebugLog::Output(DebugLog::INFO, "DecoderMix: Failed %d Hz preload\n", info.rate);
    HoldBack(pad);
    return false;
  }
  return true;
}

void DecoderMix::SetMixerLevel(int level_ms, int target_ms) {
  {
    const std::lock_guard lock(mutex_);
    mixer_level_ms_ = level_ms;
    mixer_target_ms_ = target_ms;
  }
  if (level_ms < target_ms) TryPullSample();
}

bool DecoderMix::WantsSample() const {
  if (preload_) return preload_->missing_samples > 0;
  // What a halted stream is given is dropped, and what follows a seek must not be.
  return !paused_ && mixer_level_ms_ < mixer_target_ms_ && !mixer_->IsHalted(decoder_id_);
}

void DecoderMix::TryPullSample() {
  std::unique_lock lock(mutex_);
  if (!appsink_ || !WantsSample()) return;
  const auto sample = Adopt(gst_app_sink_try_pull_sample(GST_APP_SINK(appsink_), 0));
  GstBuffer* buffer = sample ? gst_sample_get_buffer(sample.get()) : nullptr;
  if (!buffer) return;

  if (!preload_) {
    mixer_->PushMixBuffer(decoder_id_, buffer);
    // The streaming thread pulls the next buffer as soon as it has decoded it, so it must see the level that
    // this one raised, or it would fill the mix past its target, and past its room.
    mixer_level_ms_ = mixer_->GetPacingLevelMS();
  } else if (Collect(buffer)) {
    lock.unlock();
    RequestFastPoll();
  }
}

bool DecoderMix::Collect(GstBuffer* buffer) {
  const auto samples = static_cast<int>(gst_buffer_get_size(buffer) / sizeof(int32_t));
  const int64_t duration_ns = GST_BUFFER_DURATION_IS_VALID(buffer) ? GST_BUFFER_DURATION(buffer) : 0;
  DebugLog::Output(DebugLog::VERBOSE, "DecoderMix: preload: samples: %d buffer_duration: %" PRId64 "\n",
                   samples, duration_ns);
  preload_->buffers.push_back(Retain(buffer));
  preload_->duration_ns += duration_ns;
  preload_->missing_samples = std::max(preload_->missing_samples - samples, 0);
  return preload_->missing_samples == 0;
}

void DecoderMix::SetPreloadBufferSamples(int samples) {
  const std::lock_guard lock(mutex_);
  preload_ = Preload{.missing_samples = samples};
}

void DecoderMix::BeginPreload(int required_sampling_rate) {
  {
    const std::lock_guard lock(mutex_);
    if (!OVK_EXPECT_AS(preload_.has_value(), "preload_buffer_samples_ != opt::nullopt")) return;
    DebugLog::Output(DebugLog::INFO, "DecoderMix: preloading %d samples\n", preload_->missing_samples);
    required_sampling_rate_ = required_sampling_rate;
  }
  Decoder::Play();
}

bool DecoderMix::IsPreloaded() const {
  const std::lock_guard lock(mutex_);
  return preload_ && preload_->missing_samples == 0;
}

void DecoderMix::FastPoll() {
  if (!OVK_EXPECT(IsPreloaded())) return;
  Decoder::Pause();
  DebugLog::Output(DebugLog::INFO, "DecoderMix: Prebuffer complete\n");
}

void DecoderMix::HandOverPreload() {
  const std::lock_guard lock(mutex_);
  if (!preload_) return;
  NotifyObserver({.type = PlayerEventType::State, .playback_state = OVKPlaybackState::Paused});
  if (preload_->metadata) NotifyObserver({.type = PlayerEventType::Metadata, .metadata = preload_->metadata});

  DebugLog::Output(DebugLog::VERBOSE, "Preload buffers duration: %" PRId64 "ms\n",
                   preload_->duration_ns / GST_MSECOND);
  for (const auto& buffer : preload_->buffers) mixer_->PushMixBuffer(decoder_id_, buffer.get());
  // Behind its samples, so that the mix plays them even below its target.
  if (preload_->ended) {
    end_reported_ = true;
    NotifyObserver({.type = PlayerEventType::EOS});
  }
  preload_.reset();
  ForgetReportedTimes();
}

void DecoderMix::SendEvent(const PlayerEvent& event) {
  std::unique_lock lock(mutex_);
  const bool is_end = event.type == PlayerEventType::EOS;
  if (!preload_) {
    // A pipeline that goes back to playing after its end reports it again.
    if (!is_end || !std::exchange(end_reported_, true)) NotifyObserver(event);
  } else if (event.type == PlayerEventType::Metadata) {
    preload_->metadata = event.metadata;
  } else if (is_end && !std::exchange(preload_->ended, true) && preload_->missing_samples > 0) {
    // All that there is has been collected.
    preload_->missing_samples = 0;
    lock.unlock();
    RequestFastPoll();
  }
}

DebugLog::Level DecoderMix::GetStateTransitionDebugLevel() const {
  const std::lock_guard lock(mutex_);
  return preload_ ? DebugLog::VERBOSE : DebugLog::INFO;
}

}  // namespace orvik

/*
 * Owns the decoders, both those in play and those still preloading, and the one output pipeline
 * that they share. A decoder gets a stream through AllocateMix, fills it through PushMixBuffer and
 * gives it back through DeallocateMix. The pipeline's streaming thread pulls the sum through
 * FillOutput and then, in OutputPushed, tells the decoders how full the mix is, which paces them.
 * The observer hears a decoder's events only while that decoder is the current one.
 * mix_pipeline_mutex_ guards the pipeline, and decoder_map_mutex_ keeps changes to decoder_map_
 * apart from the streaming thread's walk through it.
 */
#include "player/pipeline/mixer.h"

#include <utility>

#include "player/pipeline/mapped_buffer.h"
#include "utility/debug_log.h"
#include "utility/expect.h"

namespace orvik {
namespace {

// A stream's header sizes the mix's memory, so it is not believed beyond what any converter can play.
constexpr int kMaxMixRate = 1'536'000;

// The counter is shared by all mixers, so ids do not repeat between them. If it wraps round, the
// loop steps over kNoDecoder, which marks a free slot.
DecoderId NextDecoderId() {
  static std::atomic<DecoderId> counter = kNoDecoder;
  DecoderId id = kNoDecoder;
  while (id == kNoDecoder) id = ++counter;
  return id;
}

}  // namespace

class Mixer::DecoderObserverType final : public DecoderObserver {
 public:
  explicit DecoderObserverType(Mixer& mixer) : mixer_(mixer) {}

  void Notify(DecoderId id, const PlayerEvent& event) override {
    // What a decoder hands over after a pause or a seek near its end is less than the ramp waits for.
    if (event.type == PlayerEventType::EOS && mixer_.streams_.End(id)) {
      mixer_.NotifyObserver(mixer_.current_decoder_id_, {.type = PlayerEventType::MixerRamp});
    }
    if (id == mixer_.current_decoder_id_) mixer_.NotifyObserver(id, event);
  }
  void NotifyFastPoll(DecoderId id) override {
    // Unlike events, this passes for a decoder that is not current, so a preload can ask for a
    // fast poll too; FastPoll looks in both maps.
    if (const auto observer = mixer_.observer_.lock()) observer->NotifyFastPoll(id);
  }

 private:
  Mixer& mixer_;
};

void Mixer::InitClass() {
  gst_init(nullptr, nullptr);
  guint major = 0, minor = 0, micro = 0, nano = 0;
  gst_version(&major, &minor, &micro, &nano);
  DebugLog::Output(DebugLog::INFO, "GStreamer %u.%u.%u.%u initialised\n", major, minor, micro, nano);
}

void Mixer::TermClass() {
  DebugLog::Output(DebugLog::INFO, "Call gst_deinit\n");
  // GStreamer cannot be used again in this process after this, so every pipeline must be gone by
  // now.
  gst_deinit();
  DebugLog::Output(DebugLog::INFO, "Gstreamer deinitialised\n");
}

Mixer::Mixer(const std::string& plugin_mute_name, std::weak_ptr<DecoderObserver> observer,
             MixPipeline::SinkFactory make_sink)
    : observer_(std::move(observer)),
      decoder_observer_(std::make_shared<DecoderObserverType>(*this)),
      make_sink_(std::move(make_sink)),
      mute_(plugin_mute_name) {}

Mixer::~Mixer() {
  // Their teardown uses the mix and the mute, so they go while every member is still there.
  while (!decoder_map_.empty()) RemoveDecoder(decoder_map_.begin()->first);
  while (!preloader_map_.empty()) RemovePreload(preloader_map_.begin()->first);
}

std::optional<DecoderId> Mixer::InitDecoder(Decoder* decoder) {
  const DecoderId id = NextDecoderId();
  decoder->SetMixer(*this);
  // On failure the id is spent and the caller still owns the decoder, which goes with its
  // unique_ptr. The observer is not set in that case.
  if (!OVK_EXPECT(decoder->Init(id))) return std::nullopt;
  decoder->SetMixerLevel(0, MixStreams::kTargetMs);
  decoder->SetObserver(decoder_observer_);
  return id;
}

std::optional<DecoderId> Mixer::AddDecoder(std::unique_ptr<Decoder> decoder) {
  const auto id = decoder ? InitDecoder(decoder.get()) : std::nullopt;
  if (!id) return std::nullopt;
  const std::lock_guard lock(decoder_map_mutex_);
  decoder_map_.emplace(*id, std::move(decoder));
  current_decoder_id_ = *id;
  return id;
}

bool Mixer::RemoveDecoder(DecoderId id) {
  std::unique_lock lock(decoder_map_mutex_);
  // Only the extraction is done under the lock. Stopping the decoder may take the pipeline down,
  // which waits for the streaming thread, and that thread may be in OutputPushed waiting for this
  // same mutex.
  const auto removed = decoder_map_.extract(id);
  lock.unlock();
  if (!removed) return false;
  removed.mapped()->Stop();
  removed.mapped()->Term();
  return true;
}

std::optional<DecoderId> Mixer::AddPreload(std::unique_ptr<DecoderMix> decoder) {
  if (!OVK_EXPECT(decoder != nullptr)) return std::nullopt;
  // The target is worked out from the rate last claimed, so it is zero if no decoder has claimed a
  // stream yet.
  decoder->SetPreloadBufferSamples(streams_.TargetSamples());
  const auto id = InitDecoder(decoder.get());
  // current_decoder_id_ is left alone, so the preload's events are not forwarded until
  // ActivatePreload makes it current.
  if (id) preloader_map_.emplace(*id, std::move(decoder));
  return id;
}

bool Mixer::BeginPreload(DecoderId id) {
  const auto it = preloader_map_.find(id);
  if (!OVK_EXPECT(it != preloader_map_.end())) return false;
  it->second->BeginPreload(streams_.sampling_rate());
  return true;
}

bool Mixer::IsPreloaded(DecoderId id) const {
  const DecoderMix* preload = FindPreload(id);
  return preload && preload->IsPreloaded();
}

bool Mixer::ActivatePreload(DecoderId id) {
  const auto it = preloader_map_.find(id);
  if (!OVK_EXPECT(it != preloader_map_.end())) return false;
  // Checked before the pointer is moved out, so a refusal leaves the preload where it was.
  if (!OVK_EXPECT_AS(!decoder_map_.contains(id), "decoder_map_.erase(id) == 0")) return false;
  const std::lock_guard lock(decoder_map_mutex_);
  // The decoder keeps its id, so whoever added the preload can go on using it. From here on its
  // events reach the observer.
  current_decoder_id_ = id;
  decoder_map_.emplace(id, std::move(it->second));
  preloader_map_.erase(it);
  return true;
}

bool Mixer::RemovePreload(DecoderId id) {
  const auto removed = preloader_map_.extract(id);
  if (!removed) return false;
  removed.mapped()->Stop();
  removed.mapped()->Term();
  return true;
}

bool Mixer::SetDecoderVolume(DecoderId id, Volume volume) {
  Decoder* decoder = FindDecoder(id);
  // A preload can be given its volume before it is activated.
  if (!decoder) decoder = FindPreload(id);
  if (decoder) decoder->SetVolume(volume);
  return decoder != nullptr;
}

std::optional<int64_t> Mixer::GetPosition(DecoderId id) const {
  const Decoder* decoder = FindDecoder(id);
  return decoder ? decoder->GetPosition() : std::nullopt;
}

void Mixer::SetPosition(DecoderId id, int64_t position_ms) {
  if (Decoder* decoder = FindDecoder(id)) decoder->SetPosition(position_ms);
}

void Mixer::EventProcessed(DecoderId id, const PlayerEvent& event) {
  if (Decoder* decoder = FindDecoder(id)) decoder->EventProcessed(event);
}

void Mixer::FastPoll(DecoderId id) {
  if (Decoder* decoder = FindDecoder(id)) decoder->FastPoll();
  if (Decoder* preload = FindPreload(id)) preload->FastPoll();
}

void Mixer::Poll() {
  {
    // The lock ends with this block, so a decoder polled below can get to AllocateMix or
    // DeallocateMix without the mutex being held already. Without a pipeline the mute is left as
    // it is.
    const std::lock_guard lock(mix_pipeline_mutex_);
    if (mix_pipeline_) SetPluginMute(!mix_pipeline_->IsPlaying());
  }
  for (const auto& [id, decoder] : decoder_map_) decoder->Poll();
  for (const auto& [id, preload] : preloader_map_) preload->Poll();
}

void Mixer::Play() {
  for (const auto& [id, decoder] : decoder_map_) decoder->Play();
}

void Mixer::Pause() {
  for (const auto& [id, decoder] : decoder_map_) decoder->Pause();
}

void Mixer::Stop() {
  for (const auto& [id, decoder] : decoder_map_) decoder->Stop();
}

void Mixer::Flush() {
  for (const auto& [id, decoder] : decoder_map_) decoder->Flush();
}

void Mixer::PushEndOfStream() {
  const std::lock_guard lock(mix_pipeline_mutex_);
  if (!OVK_EXPECT_AS(mix_pipeline_ != nullptr, "mix_pipeline_ != nullptr && app_src_ != nullptr")) return;
  mix_pipeline_->PushEndOfStream();
}

void Mixer::EndAfterFade() {
  const std::lock_guard lock(mix_pipeline_mutex_);
  if (OVK_EXPECT(mix_pipeline_ != nullptr)) mix_pipeline_->EndAfterFade();
}

// False means there is no output to continue, either because none exists or because its end has
// already been pushed.
bool Mixer::KeepOutput() {
  const std::lock_guard lock(mix_pipeline_mutex_);
  return mix_pipeline_ && mix_pipeline_->KeepPlaying();
}

bool Mixer::HasFaded() const {
  const std::lock_guard lock(mix_pipeline_mutex_);
  // An output that is missing or has failed counts as faded, so that a caller waiting for the fade
  // is not left waiting for something that will not be played.
  return !mix_pipeline_ || mix_pipeline_->HasFailed() || streams_.HasFaded();
}

// A preload holds up to the target, and a decoder that joins runs up to a buffer past it.
bool Mixer::HasRoomForPreload() const { return streams_.SamplesDurationMS() < 2 * MixStreams::kTargetMs; }

bool Mixer::HasOutput() const {
  const std::lock_guard lock(mix_pipeline_mutex_);
  return mix_pipeline_ && !mix_pipeline_->HasFailed();
}

void Mixer::AllocateMix(DecoderId id, GstCaps* caps) {
  GstAudioInfo info;
  if (!OVK_EXPECT(gst_caps_is_fixed(caps)) || !OVK_EXPECT(gst_audio_info_from_caps(&info, caps))) return;
  const int bits_per_sample = GST_AUDIO_INFO_DEPTH(&info);
  // This is the depth, not the width: 24 bits carried in 32-bit words are refused here. A decoder
  // refused here has no stream, and what it pushes is dropped.
  if (!OVK_EXPECT(bits_per_sample == 16 || bits_per_sample == 32)) return;
  // At the limit, 4000 ms of stereo are 12,288,000 samples for each stream. The failure is
  // reported before the mutex is taken, so the observer is not called under it.
  if (!OVK_EXPECT(info.rate > 0 && info.rate <= kMaxMixRate)) return OutputFailed();

  const std::lock_guard lock(mix_pipeline_mutex_);
  if (streams_.Claim(id, info.rate, bits_per_sample) != MixStreams::Claimed::kMixToRestart) return;
  // The order matters. The old pipeline must stop reading before Restart changes the sample type
  // under it, and the new one plays from its constructor on, so the streams have to be ready by
  // then.
  DestroyMixPipeline();
  const int capacity = streams_.Restart(bits_per_sample);
  DebugLog::Output(DebugLog::INFO, "Create mixer: decoder_id: %u bps: %d rate: %d samples: %d\n", id,
                   bits_per_sample, info.rate, capacity);
  mix_pipeline_ =
      std::make_unique<MixPipeline>(caps, info, static_cast<MixPipeline::Client&>(*this), make_sink_);
}

void Mixer::DeallocateMix(DecoderId id) {
  const std::lock_guard lock(mix_pipeline_mutex_);
  // While the other stream still has an owner the output goes on, along with the samples this
  // decoder left in it.
  if (!streams_.Release(id)) return;
  DebugLog::Output(DebugLog::INFO, "Destroy mixer: decoder_id: %u\n", id);
  DestroyMixPipeline();
  streams_.Free();
}

// Called with mix_pipeline_mutex_ held, and the pipeline's destructor waits for its threads. The
// Client methods below therefore must not take that mutex, or the two would wait for each other.
void Mixer::DestroyMixPipeline() {
  if (!mix_pipeline_) return;
  // The mute comes first, so that it covers the closing of the sink. Poll lifts it once a later
  // pipeline is playing.
  SetPluginMute(true);
  mix_pipeline_.reset();
}

void Mixer::PushMixBuffer(DecoderId id, GstBuffer* buffer) {
  // The mapping lasts until the condition has been evaluated, so it is gone before the observer is
  // called. A buffer that could not be mapped gives no bytes, and Write returns false.
  if (streams_.Write(id, MappedBuffer(buffer, GST_MAP_READ).bytes())) {
    NotifyObserver(current_decoder_id_, {.type = PlayerEventType::MixerRamp});
  }
}

bool Mixer::FillOutput(MutableByteView pcm) { return streams_.Read(pcm); }

bool Mixer::IsSilent() const { return streams_.IsSilent(); }

// The player answers the fade at the end of a queue with the end of stream, which must come after the fade.
void Mixer::OutputFaded() { NotifyObserver(current_decoder_id_, {.type = PlayerEventType::MixerFade}); }

// Below the target each round makes a mixing decoder hand over one buffer, if it has one.
void Mixer::OutputPushed() {
  int level_ms = streams_.PacingLevelMS();
  int told_ms = 0;
  do {
    const std::lock_guard lock(decoder_map_mutex_);
    for (const auto& [id, decoder] : decoder_map_) decoder->SetMixerLevel(level_ms, MixStreams::kTargetMs);
    // The loop ends when a round no longer changes the level. From 640 ms, a decoder that adds 50
    // makes it 690, so the decoders are told again; that round adds nothing above the target of
    // 650, and two equal readings stop it. The map's lock is taken anew each round, which lets a
    // decoder be added or removed in between.
    told_ms = std::exchange(level_ms, streams_.PacingLevelMS());
  } while (level_ms != told_ms);
}

// kNoDecoder tells the end of the output, when the device has played everything, from the EOS of a
// decoder, which carries that decoder's id.
void Mixer::OutputEnded() { NotifyObserver(kNoDecoder, {.type = PlayerEventType::EOS}); }

void Mixer::OutputFailed() { NotifyObserver(current_decoder_id_, {.type = PlayerEventType::Error}); }

Decoder* Mixer::FindDecoder(DecoderId id) const {
  const auto it = decoder_map_.find(id);
  return it == decoder_map_.end() ? nullptr : it->second.get();
}

DecoderMix* Mixer::FindPreload(DecoderId id) const {
  const auto it = preloader_map_.find(id);
  return it == preloader_map_.end() ? nullptr : it->second.get();
}

void Mixer::NotifyObserver(DecoderId id, const PlayerEvent& event) const {
  // Holding the shared pointer keeps the observer alive during the call. Once it is gone, events
  // are dropped.
  if (const auto observer = observer_.lock()) observer->Notify(id, event);
}

}  // namespace orvik

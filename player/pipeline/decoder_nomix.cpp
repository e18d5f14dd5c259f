/*
 * Builds the playback pipeline in two steps: Init sets up the source and decodebin, and the first
 * audio pad brings the queue, converter, volume and sink. The pad callbacks share pad_,
 * pad_elements_ and audio_seen_ under pad_mutex_. Removing that pad tears its output down again
 * and clears pad_, so that the next audio pad can build a fresh one.
 */
#include "player/pipeline/decoder_nomix.h"

#include "player/pipeline/drain_before_eos.h"
#include "player/pipeline/mixer.h"
#include "utility/expect.h"

namespace orvik {

bool DecoderNomix::Init(DecoderId id) {
  if (!OVK_EXPECT(!source_.location.empty())) return false;
  CreatePipeline(id);
  GstElement* decodebin = source_.AddDecodebin(*pipeline_, "source", "decoder");
  pad_added_ = ConnectSignal(decodebin, "pad-added", [this](GstPad* pad) { OnPadAdded(pad); });
  pad_removed_ = ConnectSignal(decodebin, "pad-removed", [this](GstPad* pad) { OnPadRemoved(pad); });
  no_more_pads_ = ConnectSignal(decodebin, "no-more-pads", [this, decodebin] { OnNoMorePads(decodebin); });
  return true;
}

void DecoderNomix::Term() {
  ReleasePipeline();
  pad_added_.Disconnect();
  pad_removed_.Disconnect();
  no_more_pads_.Disconnect();
  output_.Forget();
}

void DecoderNomix::Pause() {
  mixer_->SetPluginMute(true);
  Decoder::Pause();
}

void DecoderNomix::Stop() {
  mixer_->SetPluginMute(true);
  Decoder::Stop();
}

void DecoderNomix::OnPadAdded(GstPad* pad) {
  const auto caps = AudioCapsOf(pad, "Decoder");
  if (!caps) return;
  const std::lock_guard lock(pad_mutex_);
  audio_seen_ = true;
  if (pad_) {
    DebugLog::Output(DebugLog::ERROR, "Decoder:: Ignoring pad as queue already created\n");
    return;
  }
  NotifyAudioInfoFromCaps(caps.get());

  GstElement* queue = pipeline_->Add("queue", "aqueue");
  GstElement* sink = pipeline_->Add("alsasink", "sink");
  // The sink renders samples as they arrive instead of holding each buffer until its timestamp
  // falls due on the clock.
  g_object_set(sink, "sync", FALSE, nullptr);
  DrainBeforeEndOfStream(sink);
  output_.Build(*pipeline_, sink);
  OVK_EXPECT(gst_element_link(queue, output_.converter()));

  pad_ = pad;
  // Sink first, so that each element has been started before the one that feeds it; the pad is
  // linked last, when all four can take data.
  pad_elements_ = {sink, output_.volume_element(), output_.converter(), queue};
  // That is PLAYING, unless the player has paused while the stream was being opened.
  for (GstElement* element : pad_elements_) gst_element_sync_state_with_parent(element);
  LinkNewPad(pad, queue, "Decoder");
}

void DecoderNomix::OnNoMorePads(GstElement* decodebin) {
  {
    const std::lock_guard lock(pad_mutex_);
    if (audio_seen_) return;
  }
  ReportNoAudio(decodebin);
}

// A chained stream, such as Ogg radio, replaces its pad between tracks.
void DecoderNomix::OnPadRemoved(GstPad* pad) {
  const std::lock_guard lock(pad_mutex_);
  if (!OVK_EXPECT(pad == pad_)) return;
  DebugLog::Output(DebugLog::INFO, "Decoder: pad removed\n");
  output_.Forget();
  for (GstElement* element : pad_elements_) {
    // An element has to be in the NULL state before the bin drops its reference, which may be the
    // last one.
    gst_element_set_state(element, GST_STATE_NULL);
    gst_bin_remove(GST_BIN(pipeline_->get()), element);
  }
  pad_elements_ = {};
  pad_ = nullptr;
}

}  // namespace orvik

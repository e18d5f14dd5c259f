/*
 * Runs a pipeline of generated silence into a sink that discards it, and mutes the mixer's plugin
 * before a pause or stop.
 */
#include "player/pipeline/decoder_null.h"

#include "player/pipeline/mixer.h"
#include "utility/expect.h"

namespace orvik {

bool DecoderNull::Init(DecoderId id) {
  constexpr int kWaveSilence = 4;
  CreatePipeline(id);
  GstElement* source = pipeline_->Add("audiotestsrc", "source");
  // Being live, the source paces its buffers by the clock; a fakesink does not wait by default.
  g_object_set(source, "do-timestamp", TRUE, "wave", kWaveSilence, "is-live", TRUE, nullptr);
  OVK_EXPECT(gst_element_link(source, pipeline_->Add("fakesink", "sink")));
  return true;
}

void DecoderNull::Pause() {
  mixer_->SetPluginMute(true);
  Decoder::Pause();
}

void DecoderNull::Stop() {
  mixer_->SetPluginMute(true);
  Decoder::Stop();
}

}  // namespace orvik

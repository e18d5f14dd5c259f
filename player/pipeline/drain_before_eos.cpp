#include "player/pipeline/drain_before_eos.h"

#include <gst/audio/audio.h>

#include "player/pipeline/mapped_buffer.h"
#include "utility/gst_ptr.h"

namespace orvik {
namespace {

// For a device that rounds its buffer up.
constexpr gint64 kMarginUs = 100'000;

// The sink takes samples only as fast as the device plays them. Once it has taken as much silence as its ring
// buffer and the device hold together, all before the silence has been heard. Unlike a wait on the clock this
// stays right after a stalled download, and a pause or stop interrupts it like any other buffer.
void PushTrailingSilence(GstPad* pad, GstElement* sink) {
  const auto caps = Adopt(gst_pad_get_current_caps(pad));
  GstAudioInfo info;
  if (!caps || !gst_audio_info_from_caps(&info, caps.get())) return;

  gint64 buffer_time_us = 0;
  g_object_get(sink, "buffer-time", &buffer_time_us, nullptr);
  const guint64 frames = gst_util_uint64_scale(2 * buffer_time_us + kMarginUs, info.rate, G_USEC_PER_SEC);
  auto silence = Adopt(gst_buffer_new_and_alloc(frames * info.bpf));
  {
    const MappedBuffer mapped(silence.get(), GST_MAP_WRITE);
    gst_audio_format_info_fill_silence(info.finfo, mapped.bytes().data(), mapped.bytes().size());
  }
  gst_pad_chain(pad, silence.release());
}

GstPadProbeReturn OnEvent(GstPad* pad, GstPadProbeInfo* info, gpointer sink) {
  if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_EOS)
    PushTrailingSilence(pad, GST_ELEMENT(sink));
  return GST_PAD_PROBE_OK;
}

}  // namespace

void DrainBeforeEndOfStream(GstElement* audio_sink) {
  const auto pad = Adopt(gst_element_get_static_pad(audio_sink, "sink"));
  gst_pad_add_probe(pad.get(), GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, OnEvent, audio_sink, nullptr);
}

}  // namespace orvik

/*
 * Builds the front of a decoding pipeline, a source element that feeds a decodebin, and deals with
 * the pads that the decodebin then brings out. Those pads appear only once it has recognised the
 * stream, so linking takes two stages: AddDecodebin at the start, AudioCapsOf and LinkNewPad when
 * a pad turns up. ReportNoAudio covers the stream where no pad was fit to link.
 */
#include "player/pipeline/media_source.h"

#include <string_view>

#include "utility/debug_log.h"
#include "utility/expect.h"
#include "utility/secret.h"

namespace orvik {

MediaSource MediaSource::File(const std::string& uri) {
  constexpr std::string_view kScheme = "file://";
  return {"filesrc", uri.starts_with(kScheme) ? uri.substr(kScheme.size()) : uri};
}

MediaSource MediaSource::Http(const std::string& uri) {
  const bool valid = OVK_EXPECT(uri.starts_with("http://") || uri.starts_with("https://"));
  if (!valid) DebugLog::Output(DebugLog::ERROR, "Bad http url: %s\n", MaskUrl(uri).c_str());
  return {"souphttpsrc", valid ? uri : ""};
}

GstElement* MediaSource::AddDecodebin(Pipeline& pipeline, const char* source_name,
                                      const char* decodebin_name) const {
  GstElement* source = pipeline.Add(factory, source_name);
  g_object_set(source, "location", location.c_str(), nullptr);
  GstElement* decodebin = pipeline.Add("decodebin", decodebin_name);
  OVK_EXPECT(gst_element_link(source, decodebin));
  return decodebin;
}

GPtr<GstCaps> AudioCapsOf(GstPad* pad, const char* who) {
  auto caps = Adopt(gst_pad_get_current_caps(pad));
  if (!OVK_EXPECT(caps != nullptr) || !OVK_EXPECT(gst_caps_get_size(caps.get()) > 0)) return nullptr;
  // The name belongs to the caps, so it may be read only while `caps` is held.
  const char* name = gst_structure_get_name(gst_caps_get_structure(caps.get(), 0));
  if (!std::string_view(name).starts_with("audio/")) {
    DebugLog::Output(DebugLog::ERROR, "%s: Incorrect pad name: %s\n", who, name);
    return nullptr;
  }
  return caps;
}

void LinkNewPad(GstPad* pad, GstElement* element, const char* who) {
  const auto sink_pad = Adopt(gst_element_get_static_pad(element, "sink"));
  // A sink pad takes one link, so a second pad for the same element is logged here and stays
  // unlinked.
  if (const GstPadLinkReturn result = gst_pad_link(pad, sink_pad.get()); result != GST_PAD_LINK_OK) {
    DebugLog::Output(DebugLog::ERROR, "%s: gst_pad_link returned %d for new pad %s\n", who, result,
                     GST_PAD_NAME(pad));
    return;
  }
  DebugLog::Output(DebugLog::VERBOSE, "%s: Linked new pad: %s\n", who, GST_PAD_NAME(pad));
}

void ReportNoAudio(GstElement* decodebin) {
  GST_ELEMENT_ERROR(decodebin, STREAM, WRONG_TYPE, ("The stream carries no audio"), (nullptr));
}

}  // namespace orvik

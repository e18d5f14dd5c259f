#pragma once

#include <string>

#include "player/pipeline/pipeline.h"

namespace orvik {

// Where a file or HTTP decoder reads from: all that the two differ in.
struct MediaSource {
  static MediaSource File(const std::string& uri);
  // Anything but an HTTP or HTTPS URL is logged and gives an empty location.
  static MediaSource Http(const std::string& uri);

  // Adds source -> decodebin to the pipeline and returns the decodebin. The names may be null.
  GstElement* AddDecodebin(Pipeline& pipeline, const char* source_name, const char* decodebin_name) const;

  const char* factory;
  std::string location;
};

// The caps of a decodebin's new pad if it carries audio. Otherwise null, and `who` complains in the log.
GPtr<GstCaps> AudioCapsOf(GstPad* pad, const char* who);

// Reports, as the decodebin's error, a stream whose pads have all appeared and none of them carries audio.
// Without it such a stream, a picture for one, would go on without a sound and never end.
void ReportNoAudio(GstElement* decodebin);

// Links a decodebin's new pad to an element's sink pad; `who` logs the outcome.
void LinkNewPad(GstPad* pad, GstElement* element, const char* who);

}  // namespace orvik

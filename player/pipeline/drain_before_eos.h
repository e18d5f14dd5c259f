#pragma once

#include <gst/gst.h>

namespace orvik {

// An audio sink that does not synchronise reports the end of the stream while its ring buffer and the device
// still hold the last of it. This makes it play that out first.
void DrainBeforeEndOfStream(GstElement* audio_sink);

}  // namespace orvik

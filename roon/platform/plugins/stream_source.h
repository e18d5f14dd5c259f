#pragma once

#include "roon/platform/bridge/pcm_pull.h"
#include "roon/raat/audio/drift_correction.h"
#include "roon/raat/audio/stream.h"

namespace orvik::roon {

// Serves the bridge's pulls from a stream, corrected for drift. It keeps the stream; the drift state must
// outlive it.
PcmSource make_stream_source(RAAT__StreamRef stream, RAAT__DriftCorrection& drift);

}  // namespace orvik::roon

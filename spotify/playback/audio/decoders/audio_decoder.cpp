#include "spotify/playback/audio/decoders/audio_decoder.h"

#include "spotify/playback/audio/app_log.h"

namespace orvik::spotify {

bool AudioDecoderOps::supports(MediaFormat wanted) const {
  if (wanted != format) return false;
  APP_LOG(kLogInfo, "%s decoder supports %d", name, static_cast<int>(wanted));
  return true;
}

}  // namespace orvik::spotify

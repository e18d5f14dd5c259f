#pragma once

#include <cstdint>

#include "zorev/framework/media_player.h"
#include "zorev/framework/message_core.h"
#include "zorev/util/httpclient/http_response.h"

namespace quarn {

// Everything that the playback service tells the apps and the speaker controller, apart from answers to
// transport commands. Safe from any thread.
class PlaybackNotifier {
 public:
  explicit PlaybackNotifier(MessageCore& service) : service_(service) {}

  // To the apps and the speaker controller.
  void appNotifyMediaChanged(const Json& media_info);
  void appNotifyPlayerStatusChanged(IMediaPlayer::playstate_t state, uint64_t progress_ms,
                                    uint64_t duration_ms);
  void appNotifyPlaybackError(const IMediaPlayer::PlaybackError& error);

  // To the apps.
  void appNotifyContentServerError(const HttpResponse& response);

  // To the speaker controller.
  void speakerNotifyInterrupted(bool on);
  void speakerNotifyAudioFormatUpdated(const IMediaPlayer::AudioFormat& format);

 private:
  void multiSendPacket(const Json& packet);

  MessageCore& service_;
};

// Track statuses that the playback service tells apart.
inline constexpr IMediaPlayer::track_status_t kTrackStatusServerError = 8;
inline constexpr IMediaPlayer::track_status_t kTrackStatusNetworkError = 9;

// The "playerState" text; `fallback` for a value that is no state.
const char* convertPlayerStateToString(IMediaPlayer::playstate_t state, const char* fallback);

}  // namespace quarn

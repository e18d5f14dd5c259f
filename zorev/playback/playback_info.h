#pragma once

// The ZOREV content server's answer about one track: stream facts around a Base64 manifest.

#include <optional>
#include <string>
#include <string_view>

#include "zorev/framework/media_player.h"

namespace quarn {

// What the event service wants to know about the stream that was delivered.
struct ExtendedMediaInfo {
  std::string trackId;
  std::string assetPresentation;
  std::string audioMode;
  std::string audioQuality;
  std::string encryptionType;
};

// A stream ready for the player. Its URL is never empty.
struct PlaybackInfo {
  IMediaPlayer::AudioItem audio_item;
  ExtendedMediaInfo media_info;
};

// Nothing unless the answer leads to a stream URL.
std::optional<PlaybackInfo> parseStreamUrlRequest(std::string_view answer_text);

// Decodes group by group, so padding may also stand inside the text. Empty if a character is foreign or the
// last group is cut short.
std::string decodeBase64(std::string_view text);

}  // namespace quarn

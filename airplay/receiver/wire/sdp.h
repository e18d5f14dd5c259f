#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "airplay/receiver/audio/audio_format.h"

namespace airplay {

// The audio that an ANNOUNCE describes.
struct AnnouncedAudio {
  AirPlayCompressionType compressionType = AirPlayCompressionType::kUndefined;
  uint32_t framesPerPacket = 0;
  uint32_t minLatency = 0;  // In samples.
  uint32_t maxLatency = 0;
};

struct Announcement {
  std::optional<uint64_t> sessionID;
  std::optional<std::string> clientName;
  AnnouncedAudio audio;  // Undefined when the first medium is not audio.
};

enum class AnnouncementError {
  kNoSession,
  kNotAcceptable,  // No medium, an unknown encoding, a malformed attribute, or encrypted audio.
};

// Reads the session description (RFC 4566) of an ANNOUNCE request.
std::variant<Announcement, AnnouncementError> ParseAnnouncement(std::string_view sdp);

}  // namespace airplay

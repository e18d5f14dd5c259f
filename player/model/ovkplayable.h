#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace orvik {

// Chooses the decoder. The numbers are those of OVDBusPlaybackSourceType; the bus may deliver any other.
enum class OVKPlayableKind : unsigned {
  Undefined = 0,
  Http = 1,
  HttpLive = 2,
  LocalFile = 3,
  NetworkFile = 4,
  BufferedSocket = 5,
  Avdtp = 6,
  NullPlayback = 7,
  NumKinds,
};

// How the audio of a playable is coded and how it wants to be played.
struct OVKPlayableFormat {
  std::string codec = "Unknown";  // a media type, such as "audio/x-raw"
  uint32_t sink_buffer_ms = 200;
  uint32_t rate_in_hz = 0;
  uint8_t channels = 0;
  uint8_t bits_per_sample = 0;
  bool signed_sample = true;
  bool little_endian_sample = true;
  bool gapless_enabled = true;
  uint32_t unmute_delay_ms = 0;

  bool operator==(const OVKPlayableFormat&) const = default;
};

// What is known about a track, from its component or from the stream itself. Times are milliseconds.
struct OVKPlayableMetadata {
  std::optional<std::string> published_id;
  std::optional<std::string> track_name;
  std::optional<std::string> track_uid;
  std::optional<std::string> track_genre;
  std::optional<uint32_t> track_position;
  std::optional<int64_t> track_duration;
  std::optional<uint32_t> track_bitrate;
  std::optional<uint32_t> track_sample_bitdepth;
  std::optional<uint32_t> track_sample_rate;
  std::optional<uint32_t> track_channels;
  std::optional<std::string> track_codec;
  std::optional<std::string> station_name;
  std::optional<uint32_t> station_id;
  std::optional<std::string> album_name;
  std::optional<uint32_t> album_id;
  std::optional<std::string> artist_name;
  std::optional<uint32_t> artist_id;
  std::optional<std::string> thumbnail_uri;

  bool operator==(const OVKPlayableMetadata&) const = default;
};

// One entry of the player's queue. A plain value: it crosses threads by copy.
struct OVKPlayable {
  std::string component;  // object path of the component that queued it
  std::string uri;
  OVKPlayableKind kind = OVKPlayableKind::Undefined;
  OVKPlayableFormat format;
  OVKPlayableMetadata metadata;
  std::string published_id;  // its object path on the bus

  // True for the kinds that are one finite track; the others are streams that their source controls.
  bool CanSeek() const {
    return kind == OVKPlayableKind::Http || kind == OVKPlayableKind::LocalFile ||
           kind == OVKPlayableKind::NetworkFile;
  }

  // True if it plays through the mix, where it can be joined to a neighbour without a gap.
  bool IsGapless() const { return CanSeek() && format.gapless_enabled; }
};

}  // namespace orvik

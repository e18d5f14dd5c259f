#pragma once

#include <cstdint>

namespace orvik::spotify {

// The container and codec of an audio file. The service may send numbers that are not listed.
enum class MediaFormat : int32_t {
  kUnknown = 0,
  kOggVorbis = 1,
  kMp3 = 2,
  kMp4AacLc = 3,
  kSpacAacHeV2 = 4,
  kFlac = 6,
  kVideoManifest = 11,
};

// The name used in logs and reports.
constexpr const char* MediaFormatName(MediaFormat format) {
  switch (format) {
    case MediaFormat::kOggVorbis:
      return "ogg/vorbis";
    case MediaFormat::kMp3:
      return "mp3";
    case MediaFormat::kMp4AacLc:
      return "mp4/aac-lc";
    case MediaFormat::kSpacAacHeV2:
      return "spac/aac-he-v2";
    case MediaFormat::kFlac:
      return "flac";
    case MediaFormat::kVideoManifest:
      return "video-manifest";
    default:
      return "unknown";
  }
}

}  // namespace orvik::spotify

#pragma once

#include <cstdint>
#include <optional>

#include "spotify/playback/protocol/track_info.h"
#include "spotify/playback/report/endsong.h"

namespace orvik::spotify {

// How far the download of a track, or its delivery to the integration, has come.
enum class TrackDeliveryState { NOT_STARTED, IN_PROGRESS, DONE };

// When the stages of a track's start were reached, in core time.
struct TrackTimestamps {
  std::optional<uint64_t> timestamp_became_playing;
  std::optional<uint64_t> timestamp_first_bytes_delivered;
  std::optional<uint32_t> timestamp_first_samples_played;  // The low 31 bits.
};

// One track whose audio the client is handling.
struct PipelineTrack : TrackTimestamps {
  // The pipeline's own. The id is never 0, and the integration knows it as the stream id.
  uint32_t id = 0;
  TrackDeliveryState download_state = TrackDeliveryState::NOT_STARTED;
  TrackDeliveryState delivery_state = TrackDeliveryState::NOT_STARTED;

  StateId playback_id;
  MediaFormat format = MediaFormat::kUnknown;
  uint32_t bitrate_kbps = 0;
  bool external = false;      // The audio comes from an external URL...
  bool has_fallback = false;  // ...and there is a file to play when that fails.
  SourceKind source_kind = SourceKind::kInternal;

  uint32_t length_ms = 0;        // As the integration reports it; 0 until then.
  uint32_t file_size = 0;        // 0 until the download has begun.
  uint32_t bytes_delivered = 0;  // The offset of the next byte to deliver.
  uint64_t total_bytes_delivered = 0;
  std::optional<uint32_t> download_latency_ms;
  bool failed = false;
  bool started = false;  // INTERNAL_TRACK_STARTED has been raised.

  uint32_t last_position_ms = 0;
  uint32_t ms_played = 0;
  uint32_t report_threshold_ms = 0;  // Of ms_played, for the next periodic state update; 0 is never.
  uint32_t report_interval_ms = 0;
  EndSongRecord endsong;

  // The integration has been told of the stream.
  bool has_stream() const { return delivery_state != TrackDeliveryState::NOT_STARTED; }
};

void track_mark_became_playing(PipelineTrack& track);
void track_mark_first_bytes_delivered(PipelineTrack& track);
void track_set_first_samples_played(PipelineTrack& track, uint32_t timestamp);
// From becoming the playing track to the first bytes, and from there to the first samples; 0 when unknown.
uint32_t track_delivery_latency_ms(const PipelineTrack& track);
uint32_t track_integration_latency_ms(const PipelineTrack& track);

inline uint32_t track_get_id(const PipelineTrack* track) { return track ? track->id : 0; }
inline bool track_has_id(const PipelineTrack* track, uint32_t id) { return track && track->id == id; }
inline bool track_accepts_download_position(const PipelineTrack& track) {
  return track.format != MediaFormat::kVideoManifest;
}

}  // namespace orvik::spotify

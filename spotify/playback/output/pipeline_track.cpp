/*
 * Stamps the moments at which a track's start reaches its stages, and turns pairs of stamps into
 * latencies. The stamps are optionals, so an unset one differs from a time of 0, and each setter
 * asserts that its field is still empty.
 */
#include "spotify/playback/output/pipeline_track.h"

#include <cinttypes>

#include "spotify/core/core.h"
#include "spotify/playback/output/audio_log.h"

namespace orvik::spotify {

void track_mark_became_playing(PipelineTrack& track) {
  SP_ASSERT_AS(!track.timestamp_became_playing, "track->timestamp_became_playing == 0");
  track.timestamp_became_playing = core_now_ms();
}

void track_mark_first_bytes_delivered(PipelineTrack& track) {
  SP_ASSERT_AS(!track.timestamp_first_bytes_delivered,
               "(track != NULL) && (track->timestamp_first_bytes_delivered == 0)");
  track.timestamp_first_bytes_delivered = core_now_ms();
}

void track_set_first_samples_played(PipelineTrack& track, uint32_t timestamp) {
  SP_ASSERT_AS(!track.timestamp_first_samples_played, "track->timestamp_first_samples_played == 0");
  track.timestamp_first_samples_played = timestamp;
}

uint32_t track_delivery_latency_ms(const PipelineTrack& track) {
  const uint64_t first_bytes = track.timestamp_first_bytes_delivered.value_or(0);
  const uint64_t became_playing = track.timestamp_became_playing.value_or(0);
  // Tests presence, not value: the zeros filled in above serve only the log line.
  if (!track.timestamp_first_bytes_delivered || !track.timestamp_became_playing) {
    AUDIO_LOG(kLogError, "track=%p, first_bytes_delivered=%" PRIu64 ", became_playing=%" PRIu64,
              static_cast<const void*>(&track), first_bytes, became_playing);
    return 0;
  }
  // Had the first bytes gone out before the track became the playing one, the unsigned difference
  // would wrap, so that case gives 0.
  return first_bytes > became_playing ? first_bytes - became_playing : 0;
}

uint32_t track_integration_latency_ms(const PipelineTrack& track) {
  const uint32_t first_samples = track.timestamp_first_samples_played.value_or(0);
  const uint64_t first_bytes = track.timestamp_first_bytes_delivered.value_or(0);
  if (!track.timestamp_first_samples_played || !track.timestamp_first_bytes_delivered) {
    AUDIO_LOG(kLogError, "Invalid timestamps: first_samples_played=%d, first_bytes_delivered=%" PRIu64,
              first_samples, first_bytes);
    return 0;
  }
  // One stamp has only 31 bits, so the difference is taken modulo 2^31 and survives a wrap between
  // the two: 0x10 - 0x7FFFFFF0 is 0x80000020, and the mask leaves 32 ms.
  return (first_samples - static_cast<uint32_t>(first_bytes)) & INT32_MAX;
}

}  // namespace orvik::spotify

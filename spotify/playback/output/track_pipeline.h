#pragma once

// The at most two tracks whose audio the client is handling: the PLAYING one, and the UPCOMING one that is
// fetched early to follow without a gap. Media output creates the pipeline and makes most changes. Every
// search tries the PLAYING track first, and a pointer to a track is good until the slots next change.

#include <cstdint>

#include "spotify/playback/output/pipeline_track.h"

namespace orvik::spotify {

// Creates the pipeline in the module memory; false when that is short.
bool track_pipeline_init();

// All of these give null when there is no such track.
PipelineTrack* pipeline_playing_track();
PipelineTrack* pipeline_upcoming_track();
PipelineTrack* pipeline_find_by_id(uint32_t id);
PipelineTrack* pipeline_find_delivery(TrackDeliveryState state);
PipelineTrack* pipeline_find_download(TrackDeliveryState state);
// The PLAYING track, once the integration has a stream for it.
PipelineTrack* pipeline_playing_stream();

bool pipeline_is_empty();
// The first track that waits for its delivery has begun to download.
bool pipeline_delivery_ready();
void pipeline_log();

// Adds a copy under a new id as UPCOMING, or as PLAYING when nothing plays. Null when UPCOMING is taken.
PipelineTrack* pipeline_push_track(const PipelineTrack& track);
void pipeline_clear_upcoming();
void pipeline_clear();
// Drops the PLAYING track; the UPCOMING one takes its place.
void pipeline_shift();

// Each moves the first track that is in the state before; false when there is none.
bool start_track_delivery();
bool end_track_delivery();
bool start_track_download();
bool end_track_download();
// From DONE back to IN_PROGRESS, for a seek.
bool restart_playing_track_download();
// Back to NOT_STARTED in both respects.
void pipeline_reset_playing_states();
void pipeline_reset_upcoming_states();

}  // namespace orvik::spotify

#pragma once

#include <cstdint>
#include <optional>

#include "spotify/core/timer.h"
#include "spotify/playback/output/pipeline_track.h"

namespace orvik::spotify {

// Adds the way from the last reported position to the track's ms played. A step back fails the track.
void mediaout_position_report(PipelineTrack& track, uint32_t position_ms, const char* reason);

// Asks the integration where the PLAYING track is, and reports that. Nothing while it has no stream.
std::optional<uint32_t> mediaout_query_position(const char* reason);

// Makes the integration drop what has not been heard. Returns the position that it had reached.
uint32_t mediaout_flush_integration(const char* reason);

// Raises PERIODIC_STATE_UPDATE_TIME whenever the PLAYING track has played up to its report threshold.
class PeriodicUpdateTimer {
 public:
  // Aims at the PLAYING track's threshold, if it has one still ahead.
  void start_periodic_state_update_timer();
  void stop_periodic_state_update_timer() { timer_.Stop(); }

 private:
  void mediaout_state_timer_expired();

  ScopedTimer timer_;
};

}  // namespace orvik::spotify

#pragma once

#include "spotify/playback/output/pipeline_track.h"
#include "spotify/playback/report/playback_stats.h"

namespace orvik::spotify {

// Moves downloaded bytes from the compressed-audio buffer to the integration, and notices when it runs dry.
class StreamFeeder {
 public:
  explicit StreamFeeder(PlaybackStats& stats) : stats_(stats) {}

  // Hands over up to 16 KiB of the track. What the integration refuses stays in the buffer.
  void Feed(PipelineTrack& track);
  // The buffer is about to be empty for a good reason.
  void ExpectGap();

 private:
  void NoteUnderrun();
  void NoteData();

  PlaybackStats& stats_;
  bool underrun_ = false;
};

// Drops all downloaded bytes that have not been delivered.
void ClearDownloadBuffer();

// Tells the integration that no more bytes will come for the track being delivered, if there is one.
void EndDeliveringStream();

}  // namespace orvik::spotify

#pragma once

#include <cstdint>
#include <string_view>

#include "spotify/playback/protocol/track_info.h"
#include "spotify/playback/report/playback_stats.h"
#include "spotify/playback/report/tsv.h"

namespace orvik::spotify {

// What is reported about a track once it has ended. It travels with the track through the pipeline.
struct EndSongRecord {
  Id160 file_id{};
  Id128 track_id{};  // All zero when the URI holds none.
  FixedText<128> track_uri;
  PlayedFile file;
  uint32_t ms_played = 0;
};

void endsong_set_track(EndSongRecord& record, std::string_view track_uri, const Id160& file_id);
// An empty id differs from none.
bool endsong_file_ids_differ(const Id160& a, const Id160& b);

// Turns the end of a track into its playback statistics and its track-state report.
class EndSong {
 public:
  PlaybackStats& stats() { return stats_; }
  TsvStore& tsv() { return tsv_; }

  // Only playback that the user has asked for is reported.
  void endsong_set_intent(bool by_user);
  // The playback that follows the one to be reported.
  void endsong_set_playback_id(const StateId& id) { next_playback_id_ = id; }
  void endsong_report(const EndSongRecord& record, std::string_view playback_id, bool external);

 private:
  bool intent_ = false;
  StateId next_playback_id_;
  PlaybackStats stats_;
  TsvStore tsv_;
};

}  // namespace orvik::spotify

#include "spotify/playback/report/endsong.h"

#include <string>

#include "spotify/core/events.h"
#include "spotify/core/log.h"
#include "utility/bytes.h"

namespace orvik::spotify {

void endsong_set_track(EndSongRecord& record, std::string_view track_uri, const Id160& file_id) {
  Id128 track_id{};
  if (util_uri_to_id128(track_id, track_uri) != 0) track_id = {};
  if (!SP_ASSERT_AS(record.track_id == Id128{} || record.track_id == track_id, "false")) {
    SP_LOG(kLogError, "Overwriting EndSong track_id with new value!");
  }
  record.file_id = file_id;
  record.track_id = track_id;
  record.track_uri = track_uri;
}

bool endsong_file_ids_differ(const Id160& a, const Id160& b) {
  return !file_id_is_empty(a) && !file_id_is_empty(b) && a != b;
}

void EndSong::endsong_set_intent(bool by_user) {
  SP_LOG(kLogTrace, "intent (%s)", by_user ? "true" : "false");
  intent_ = by_user;
}

void EndSong::endsong_report(const EndSongRecord& record, std::string_view playback_id, bool external) {
  const auto played = static_cast<size_t>(record.file.bytes_delivered);
  const size_t ms_played = record.ms_played;
  SP_LOG(kLogTrace, "ms_played:%zu", ms_played);
  if (!intent_) return;
  if (record.track_id == Id128{}) {
    SP_LOG(kLogTrace, "no track ID: played:%zu, ms:%zu", played, ms_played);
    return;
  }
  if (!external && file_id_is_empty(record.file_id)) {
    SP_LOG(kLogTrace, "no file ID for internal track: played:%zu, ms:%zu", played, ms_played);
    return;
  }
  const std::string_view uri = record.track_uri;
  const std::string track = uri.starts_with("spotify:track:") ? ToHex(record.track_id) : std::string(uri);
  stats_.pbstats_report(playback_id, record.file);
  tsv_.tsv_report_track(track, record.ms_played, playback_id, next_playback_id_);
  core_raise_event(CoreEventKind::TSV);
}

}  // namespace orvik::spotify

#pragma once

// A track as the service describes it, and the choice among its audio files.

#include <cstdint>
#include <string>
#include <string_view>

#include "spotify/connection/pb_codec.h"
#include "spotify/core/device_records.h"
#include "spotify/core/sp_types.h"
#include "spotify/playback/protocol/media_format.h"

namespace orvik::spotify {

// Names a state of a state machine. It is also the playback id of the track that plays in that state.
using StateId = FixedText<33>;

// One encoding of a track.
struct AudioFile {
  // The `preference` of a file that is taken whatever quality is wanted.
  static constexpr int32_t kTakeAtOnce = 2;

  int32_t kind = 0;
  Id160 file_id{};
  int32_t preference = 0;
  MediaFormat format = MediaFormat::kUnknown;
  int32_t bitrate = 0;  // Bits per second.
  int32_t quality_class = 0;
  int32_t field_9 = 0;

  static constexpr auto Schema() {
    using M = AudioFile;
    return std::tuple{PbField(1, &M::kind, kPbRequired),
                      PbField(2, &M::file_id, kPbRequired),
                      PbField(4, &M::preference),
                      PbField(6, &M::format),
                      PbField(7, &M::bitrate),
                      PbField(8, &M::quality_class),
                      PbField(9, &M::field_9)};
  }
};

// One track of a state machine. Fields named by number are the service's and are only passed on.
struct TrackInfo {
  int32_t item_number = -1;
  FixedVector<AudioFile, 3> files;
  Id160 image_id{};
  uint32_t duration_ms = 0;
  int32_t field_6 = -1;
  int32_t field_7 = 0;
  FixedText<128> uri;
  FixedText<40> album_uri;
  FixedText<40> artist_uri;
  FixedText<64> name;
  FixedText<64> album_name;
  FixedText<64> artist_name;
  FixedText<128> further_uri;
  FixedText<128> context_uri;
  FixedText<64> context_name;
  uint32_t time_to_first_update_requested = 30000;  // Milliseconds of play; 0 is never.
  uint32_t periodic_update_time_ms = 0;
  FixedText<256> external_url;
  int32_t field_24 = 0;

  // The device's own; not on the wire.
  AudioFile selected_file;
  bool fallback_in_use = false;  // The external URL has failed.
  StateId playback_id;

  static constexpr auto Schema() {
    using M = TrackInfo;
    return std::tuple{PbField(1, &M::item_number),
                      PbField(2, &M::files),
                      PbField(3, &M::image_id),
                      PbField(4, &M::duration_ms),
                      PbField(6, &M::field_6),
                      PbField(7, &M::field_7),
                      PbField(10, &M::uri),
                      PbField(11, &M::album_uri),
                      PbField(12, &M::artist_uri),
                      PbField(13, &M::name, kPbCut),
                      PbField(14, &M::album_name, kPbCut),
                      PbField(15, &M::artist_name, kPbCut),
                      PbField(16, &M::further_uri),
                      PbField(17, &M::context_uri),
                      PbField(18, &M::context_name, kPbCut),
                      PbField(19, &M::time_to_first_update_requested),
                      PbField(20, &M::periodic_update_time_ms),
                      PbField(22, &M::external_url),
                      PbField(24, &M::field_24)};
  }
};

// Each cuts a name that is too long, and returns kErrFailed when a URI had to be cut.
int trackinfo_set_track(TrackInfo& track, std::string_view name, std::string_view uri);
int trackinfo_set_artist(TrackInfo& track, std::string_view name, std::string_view uri);
int trackinfo_set_album(TrackInfo& track, std::string_view name, std::string_view uri);
int trackinfo_copy_string(TrackInfo& track, std::string_view further_uri);

// The audio comes from the external URL, not from one of the files.
inline bool trackinfo_skips_streaming(const TrackInfo& track) {
  return !track.external_url.empty() && !track.fallback_in_use;
}
inline bool file_id_is_empty(const Id160& id) { return id == Id160{}; }
std::string file_id_to_hex(const Id160& id);

// There is neither a selected file nor an external URL.
inline bool IsEmptyItem(const TrackInfo& track) {
  return file_id_is_empty(track.selected_file.file_id) && !trackinfo_skips_streaming(track);
}
// Milliseconds of play between two periodic state updates; 0 when none follow the first.
uint32_t PeriodicUpdateInterval(const TrackInfo& track);

// Both give 0 for an unknown number.
uint32_t audio_format_bitrate(int format_number);
int32_t quality_class_for_index(int quality_index);

// Among the files that the device can play: one of the wanted class, else the best below it, else the lowest.
const AudioFile* trackinfo_find_audio_file(const TrackInfo& track, int32_t wanted_class,
                                           const DeviceCapabilities& accepted);
// Keeps the selection when no file can be played.
void trackinfo_select_audio_file(TrackInfo& track, int quality_index, const DeviceCapabilities& accepted);

// Fills the members that come from the track; those of the state are the caller's.
void metadata_fill(const TrackInfo& track, SpMetadata& metadata);

}  // namespace orvik::spotify

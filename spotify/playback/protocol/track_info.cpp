#include "spotify/playback/protocol/track_info.h"

#include <algorithm>

#include "spotify/core/errors.h"
#include "utility/bytes.h"

namespace orvik::spotify {
namespace {

constexpr uint32_t kMinUpdateIntervalMs = 15000;

template <size_t NameSize, size_t UriSize>
int SetNameAndUri(FixedText<NameSize>& name_field, std::string_view name, FixedText<UriSize>& uri_field,
                  std::string_view uri) {
  AssignUtf8(name_field, name);
  return uri_field.assign(uri) ? 0 : kErrFailed;
}

template <typename T, size_t N>
T EntryOrZero(const T (&table)[N], int index) {
  return static_cast<size_t>(index) < N ? table[index] : 0;
}

bool Accepts(const DeviceCapabilities& accepted, MediaFormat format) {
  const auto bit = static_cast<uint32_t>(format);
  return bit < 64 && std::any_of(accepted.format_sets.begin(), accepted.format_sets.end(),
                                 [&](uint64_t set) { return set >> bit & 1; });
}

bool IsCloser(int32_t offered, int32_t candidate, int32_t wanted) {
  return wanted < candidate ? offered < candidate : candidate < offered && offered < wanted;
}

}  // namespace

int trackinfo_set_track(TrackInfo& track, std::string_view name, std::string_view uri) {
  return SetNameAndUri(track.name, name, track.uri, uri);
}

int trackinfo_set_artist(TrackInfo& track, std::string_view name, std::string_view uri) {
  return SetNameAndUri(track.artist_name, name, track.artist_uri, uri);
}

int trackinfo_set_album(TrackInfo& track, std::string_view name, std::string_view uri) {
  return SetNameAndUri(track.album_name, name, track.album_uri, uri);
}

int trackinfo_copy_string(TrackInfo& track, std::string_view further_uri) {
  return track.further_uri.assign(further_uri) ? 0 : kErrFailed;
}

std::string file_id_to_hex(const Id160& id) { return ToHex(id); }

uint32_t PeriodicUpdateInterval(const TrackInfo& track) {
  return track.periodic_update_time_ms == 0 ? 0
                                            : std::max(track.periodic_update_time_ms, kMinUpdateIntervalMs);
}

uint32_t audio_format_bitrate(int format_number) {
  constexpr uint32_t kBitrates[] = {96000, 160000, 320000, 256000, 320000, 160000, 96000, 0, 24000, 48000};
  return EntryOrZero(kBitrates, format_number);
}

int32_t quality_class_for_index(int quality_index) {
  constexpr int32_t kClasses[] = {5, 2, 3, 5};
  return EntryOrZero(kClasses, quality_index);
}

const AudioFile* trackinfo_find_audio_file(const TrackInfo& track, int32_t wanted_class,
                                           const DeviceCapabilities& accepted) {
  const AudioFile* candidate = nullptr;
  for (const AudioFile& file : track.files) {
    if (!Accepts(accepted, file.format)) continue;
    if (file.preference == AudioFile::kTakeAtOnce || file.quality_class == wanted_class) return &file;
    if (!candidate || IsCloser(file.quality_class, candidate->quality_class, wanted_class)) candidate = &file;
  }
  return candidate;
}

void trackinfo_select_audio_file(TrackInfo& track, int quality_index, const DeviceCapabilities& accepted) {
  if (const AudioFile* file =
          trackinfo_find_audio_file(track, quality_class_for_index(quality_index), accepted)) {
    track.selected_file = *file;
  }
}

void metadata_fill(const TrackInfo& track, SpMetadata& metadata) {
  AssignUtf8(metadata.context_name, track.context_name);
  AssignUtf8(metadata.track_name, track.name);
  AssignUtf8(metadata.artist_name, track.artist_name);
  AssignUtf8(metadata.album_name, track.album_name);
  metadata.context_uri.assign(track.context_uri);
  metadata.track_uri.assign(track.uri);
  metadata.artist_uri.assign(track.artist_uri);
  metadata.album_uri.assign(track.album_uri);
  metadata.further_track_uri.assign(track.further_uri);
  metadata.album_cover_uri.assign(
      file_id_is_empty(track.image_id) ? "" : "spotify:image:" + file_id_to_hex(track.image_id));
  metadata.duration_ms = track.duration_ms;
  metadata.item_id = track.item_number;
  metadata.field_6 = track.field_6;
  metadata.field_24 = track.field_24 >= 1 && track.field_24 <= 3 ? track.field_24 : 0;

  const AudioFile& file = track.selected_file;
  metadata.bitrate_kbps = file.bitrate / 1000;
  metadata.selected_file_value =
      uint64_t{static_cast<uint32_t>(file.field_9)} << 32 | static_cast<uint32_t>(file.quality_class);
}

}  // namespace orvik::spotify

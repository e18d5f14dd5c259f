/*
 * Keeps the sender's description of the current track and lends it to the bus as plain C strings
 * and pointers. The setters change the shared record under one mutex and raise need_flush_ when a
 * value really differs; TakeChanges lowers the flag and hands out a copy. The bus structures only
 * point into such a copy, so a caller has to keep it alive until the bus call returns.
 */
#include "airplay/platform/metainfo.h"

#include <cinttypes>
#include <cmath>
#include <utility>

namespace airplay {

OVDBusMetadata Metainfo::ForPlay() const {
  return {.track_name = title.c_str(),
          .track_uid = track_uid.c_str(),
          .track_duration = &duration_ms,
          .album_name = album.c_str(),
          .artist_name = artist.c_str(),
          .thumbnail_uri = artwork.c_str()};
}

OVDBusMetadata Metainfo::ForUpdate() const {
  OVDBusMetadata metadata = ForPlay();
  metadata.track_genre = genre.c_str();
  metadata.track_position = &track_number;
  return metadata;
}

// Compares and stores under one lock, so a repeated value raises no flag. Callers must not hold
// mutex_, which is not recursive.
template <typename Field, typename Value>
bool CurrentTrack::Update(Field Metainfo::*field, const Value& value) {
  const std::lock_guard lock(mutex_);
  if (metainfo_.*field == value) return false;
  metainfo_.*field = value;
  need_flush_ = true;
  return true;
}

void CurrentTrack::SetText(std::string Metainfo::*field, std::string_view text, const char* function) {
  if (Update(field, text)) ovdbus_log(OVDBUS_VERBOSE, "%s: %s\n", function, std::string(text).c_str());
}

void CurrentTrack::orvik_metadata_set_album(std::string_view text) {
  SetText(&Metainfo::album, text, __func__);
}

void CurrentTrack::orvik_metadata_set_artist(std::string_view text) {
  SetText(&Metainfo::artist, text, __func__);
}

void CurrentTrack::orvik_metadata_set_composer(std::string_view text) {
  SetText(&Metainfo::composer, text, __func__);
}

void CurrentTrack::orvik_metadata_set_genre(std::string_view text) {
  SetText(&Metainfo::genre, text, __func__);
}

void CurrentTrack::orvik_metadata_set_title(std::string_view text) {
  SetText(&Metainfo::title, text.empty() ? kDefaultTitle : text, __func__);
}

void CurrentTrack::orvik_metadata_set_uid(int64_t uid) {
  SetText(&Metainfo::track_uid, "airplay:" + std::to_string(uid), __func__);
}

void CurrentTrack::orvik_metadata_set_track_number(int64_t number) {
  const std::lock_guard lock(mutex_);
  if (number == metainfo_.track_number) return;
  metainfo_.track_number = static_cast<uint32_t>(number);
  need_flush_ = true;
  ovdbus_log(OVDBUS_VERBOSE, "orvik_metadata_set_track_number: %" PRId64 "\n", number);
}

void CurrentTrack::orvik_metadata_set_track_duration(double seconds) {
  // Clamped before the cast, since converting a double outside the range of uint32_t is undefined:
  // 215.5 s gives 215500, -1 s gives 0, and so does a NaN, because fmax prefers the number.
  const auto milliseconds = static_cast<uint32_t>(std::fmin(std::fmax(seconds * 1000, 0), UINT32_MAX));
  if (Update(&Metainfo::duration_ms, milliseconds)) {
    ovdbus_log(OVDBUS_VERBOSE, "orvik_metadata_set_track_duration: %u\n", milliseconds);
  }
}

void CurrentTrack::SetArtworkUri(std::string_view uri) { Update(&Metainfo::artwork, uri); }

void CurrentTrack::Reset() {
  const std::lock_guard lock(mutex_);
  metainfo_ = {};
  // The blank record is not itself a change to report, so a flush right after this sends nothing.
  need_flush_ = false;
}

Metainfo CurrentTrack::Copy() const {
  const std::lock_guard lock(mutex_);
  return metainfo_;
}

std::optional<Metainfo> CurrentTrack::TakeChanges() {
  const std::lock_guard lock(mutex_);
  // Clears the flag in the same critical section as the copy, so a setter that runs next raises it
  // afresh and its change is not lost.
  if (!std::exchange(need_flush_, false)) return std::nullopt;
  return metainfo_;
}

}  // namespace airplay

/*
 * Gathers what is known of the current track and passes it to the player over the bus.
 * `StartTrack` clears the cache and fills it from the control point's description, then stream
 * tags refine it. Both paths write mostly through `Store`, which raises `changed_` when a value
 * differs; `update_metadata` sends the record only while that flag is up. `update_progress` runs
 * alongside, reporting durations at once and positions only when they jump.
 */
#include "sources/upnp/metadata_cache.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "sources/upnp/didl_lite.h"
#include "utility/file.h"
#include "utility/text.h"
#include "utility/utf8.h"

namespace orvik::upnp {
namespace {

constexpr size_t kMaxUidBytes = 255;
// Twice the advance between two progress updates.
constexpr int64_t kJumpMs = 1000;

bool IsWebUri(std::string_view uri) { return uri.starts_with("http://") || uri.starts_with("https://"); }

}  // namespace

void MetadataCache::reset_metadata_cache() {
  ovdbus_log(OVDBUS_INFO, "Meta: reset cache");
  track_ = {};
  changed_ = false;
  remove_saved_artwork();
}

// The placeholder title and the raised flag give the player a record even when the description is
// null or cannot be parsed. Nothing is sent here; that waits for `update_metadata`.
void MetadataCache::StartTrack(const char* didl_lite) {
  reset_metadata_cache();
  track_.title = "DLNA Audio";
  changed_ = true;
  last_position_ms_ = 0;
  if (!TextOrEmpty(didl_lite).empty()) parse_player_metadata_xmlstr(didl_lite);
}

void MetadataCache::parse_player_metadata_xmlstr(const char* text) {
  const auto properties = ParseDidlLite(text);
  if (!properties) return ovdbus_log(OVDBUS_ERROR, "Meta: XML: Error parsing XML document");
  std::printf("doc: %s\n", text);

  static constexpr struct {
    std::string_view element;
    std::string Track::*field;
    const char* label;
  } kElements[] = {
      {"title", &Track::title, "XML: Title"},
      {"artist", &Track::artist, "XML: Artist"},
      {"artist", &Track::album_artist, "XML: Album artist"},
      {"genre", &Track::genre, "XML: Genre"},
      {"album", &Track::album, "XML: Album"},
      {"res", &Track::resource, "XML: Resource"},
  };
  for (const auto& [name, content] : *properties) {
    ovdbus_log(OVDBUS_VERBOSE, "Meta: XML: Node name: %s Content: %s", name.c_str(), content.c_str());
    // No break after a match, since "artist" fills two fields. When an element occurs twice, the
    // later content replaces the earlier.
    for (const auto& known : kElements) {
      if (name == known.element) Store(track_.*known.field, content, known.label);
    }
    if (name == "albumArtURI" && IsWebUri(content)) {
      // The web address takes over from the saved picture, whose file is then no longer needed.
      remove_saved_artwork();
      Store(track_.artwork, content, "XML: Artwork");
    }
  }
}

// A tag that is present replaces the control point's text, and one that is absent leaves it. Tags
// repeated with the same values do not raise `changed_`.
void MetadataCache::parse_tag_into_metadata(const GstTagList* tags) {
  static constexpr struct {
    const char* tag;
    std::string Track::*field;
    const char* label;
  } kTextTags[] = {
      {GST_TAG_TITLE, &Track::title, "Tag: title"},
      {GST_TAG_ARTIST, &Track::artist, "Tag: artist"},
      {GST_TAG_ALBUM_ARTIST, &Track::album_artist, "Tag: album artist"},
      {GST_TAG_ALBUM, &Track::album, "Tag: album"},
  };
  for (const auto& known : kTextTags) {
    GPtr<char> text;
    gst_tag_list_get_string(tags, known.tag, Out(text));
    if (text) Store(track_.*known.field, text.get(), known.label);
  }
  if (guint number; gst_tag_list_get_uint(tags, GST_TAG_TRACK_NUMBER, &number) && number != track_.number) {
    track_.number = number;
    changed_ = true;
    ovdbus_log(OVDBUS_VERBOSE, "Meta: Tag: track number: %d", number);
  }
  GPtr<GstSample> image;
  gst_tag_list_get_sample(tags, GST_TAG_IMAGE, Out(image));
  // The control point's own artwork wins.
  if (image && !IsWebUri(track_.artwork)) ApplyImage(image.get());
}

void MetadataCache::ApplyImage(GstSample* image) {
  const GstCaps* caps = gst_sample_get_caps(image);
  GstBuffer* buffer = gst_sample_get_buffer(image);
  // Fixed caps hold exactly one structure, so index 0 below is valid.
  if (!caps || !gst_caps_is_fixed(caps) || !buffer) return;
  const char* mime_type = gst_structure_get_name(gst_caps_get_structure(caps, 0));
  ovdbus_log(OVDBUS_VERBOSE, "Meta: Tag: image: mime_type: %s", mime_type);
  if (std::string_view(mime_type) != "image/jpeg") return;

  Bytes picture(gst_buffer_get_size(buffer));
  const size_t extracted =
      picture.empty() ? 0 : gst_buffer_extract(buffer, 0, picture.data(), picture.size());
  ovdbus_log(OVDBUS_VERBOSE, "Meta: Tag: image: Extracted %zu bytes of artwork", extracted);
  // A partly extracted picture is dropped, and one identical to the saved file is not written
  // again.
  if (extracted < picture.size() || !has_artwork_changed(picture)) return;

  remove_saved_artwork();
  if (saved_artwork_.Replace(handle_, picture, ".jpg")) {
    Store(track_.artwork, saved_artwork_.uri(), "Written artwork to");
  } else {
    ovdbus_log(OVDBUS_INFO, "Meta: saved_artwork write failed");
  }
}

uint64_t MetadataCache::get_saved_artwork_filesize() const {
  std::error_code error;
  const uint64_t size = std::filesystem::file_size(saved_artwork_.path(), error);
  // The error is checked before the size is used, because a failed `file_size` returns the largest
  // value, not zero.
  if (!error) return size;
  ovdbus_log(OVDBUS_VERBOSE, "Meta: get_saved_artwork_filesize: %s",
             saved_artwork_.path().empty() ? "no saved artwork" : "stat failed");
  return 0;
}

// Compares sizes first, so that the file is read only when they match. A file that cannot be read
// counts as changed, which leads to a fresh write.
bool MetadataCache::has_artwork_changed(ByteView picture) const {
  if (get_saved_artwork_filesize() != picture.size()) return true;
  const auto saved = ReadFile(saved_artwork_.path(), picture.size() + 1);
  if (!saved) {
    ovdbus_log(OVDBUS_INFO, "Meta: has_artwork_changed: could not open saved artwork");
    return true;
  }
  const bool changed = *saved != AsText(picture);
  ovdbus_log(OVDBUS_VERBOSE, "Meta: has_artwork_changed: %s", changed ? "different" : "identical");
  return changed;
}

void MetadataCache::remove_saved_artwork() {
  if (saved_artwork_.path().empty()) return;
  ovdbus_log(OVDBUS_VERBOSE, "Meta: remove_saved_artwork: %s", saved_artwork_.uri().c_str());
  saved_artwork_.Remove();
}

void MetadataCache::Store(std::string& field, const std::string& value, const char* label) {
  if (field == value) return;
  field = value;
  changed_ = true;
  ovdbus_log(OVDBUS_VERBOSE, "Meta: %s: %s", label, value.c_str());
}

OVDBusMetadata MetadataCache::Record() const {
  // The pointers lead into `track_`. Album artist, genre and resource are not part of the record,
  // though a change in them also raises `changed_`.
  return {.track_name = track_.title.c_str(),
          .track_uid = track_.uid.c_str(),
          .track_position = &track_.number,
          .track_duration = &track_.duration_ms,
          .album_name = track_.album.c_str(),
          .artist_name = track_.artist.c_str(),
          .thumbnail_uri = track_.artwork.c_str()};
}

void MetadataCache::update_metadata() {
  if (!changed_) return;
  const std::string uid(
      Utf8Prefix(StringPrintf("dlna:%s:%u", track_.title.c_str(), track_.number), kMaxUidBytes));
  // Title and number alone identify a track: when tags turn "dlna:DLNA Audio:0" into
  // "dlna:Song:3", the player sees a new track and its progress returns to 0, while a new artist
  // keeps the uid. The uid must be stored before `Record` takes its pointer.
  if (uid != track_.uid) {
    track_.uid = uid;
    last_position_ms_ = 0;
    ovdbus_set_progress_offset(handle_, false, 0);
  }
  const OVDBusMetadata record = Record();
  // A failed send leaves the flag up, so the next call tries again.
  if (ovdbus_set_metadata(handle_, &record)) changed_ = false;
}

void MetadataCache::update_progress(std::optional<uint32_t> duration, std::optional<uint32_t> position) {
  if (duration && *duration != track_.duration_ms) {
    track_.duration_ms = *duration;
    changed_ = true;
    // Sent before the position is looked at, since a new uid sets `last_position_ms_` back to 0
    // and the comparison below must start from there.
    update_metadata();
  }
  if (!position) return;
  // Widened to 64 bits because an unsigned difference would wrap on a backward seek: from 5000 to
  // 3000 gives -2000, a jump. From 5000 to 5500, or to exactly 6000, nothing is reported.
  if (std::abs(int64_t{*position} - last_position_ms_) > kJumpMs) {
    ovdbus_set_progress_offset(handle_, true, *position);
  }
  // Kept even when nothing was reported, so that ordinary advances do not add up to a jump.
  last_position_ms_ = *position;
}

}  // namespace orvik::upnp

/*
 * Copies selected GStreamer tags into a track's metadata and reports whether anything differed.
 * Two tables pair a tag with a pointer to its metadata field and a log label, and MergeTags passes
 * text, numbers and the duration through one shared update step. A tag missing from the list
 * leaves its field alone, so the values of successive lists add up.
 */
#include "player/pipeline/stream_tags.h"

#include <cinttypes>

#include "utility/debug_log.h"

namespace orvik {
namespace {

template <typename T>
struct TagRule {
  const char* tag;
  std::optional<T> OVKPlayableMetadata::*field;
  const char* label;
};

constexpr TagRule<std::string> kTextTags[] = {
    {GST_TAG_TITLE, &OVKPlayableMetadata::track_name, "Track"},
    {GST_TAG_ARTIST, &OVKPlayableMetadata::artist_name, "Artist"},
    {GST_TAG_ALBUM, &OVKPlayableMetadata::album_name, "Album"},
    {GST_TAG_GENRE, &OVKPlayableMetadata::track_genre, "Genre"},
    {GST_TAG_AUDIO_CODEC, &OVKPlayableMetadata::track_codec, "Codec"},
};

constexpr TagRule<uint32_t> kNumberTags[] = {
    // Clients read the track's number from the position field; it also tells automatic uids apart.
    {GST_TAG_TRACK_NUMBER, &OVKPlayableMetadata::track_position, "Track Number"},
    {GST_TAG_BITRATE, &OVKPlayableMetadata::track_bitrate, "Bitrate"},
};

constexpr const char* kImageTags[] = {GST_TAG_IMAGE, GST_TAG_PREVIEW_IMAGE};

}  // namespace

bool MergeTags(const GstTagList* tags, OVKPlayableMetadata& metadata) {
  bool changed = false;
  // An empty optional equals no value, so a first number of 0 still counts as a change. A repeated
  // value is neither logged nor reported.
  const auto update = [&changed](auto& field, const auto& value) {
    if (field == value) return false;
    field = value;
    changed = true;
    return true;
  };

  for (const char* tag : kImageTags) {
    if (gst_tag_list_get_tag_size(tags, tag) > 0)
      DebugLog::Output(DebugLog::VERBOSE, "Decoder: Skipping %s\n", tag);
  }
  for (const auto& rule : kTextTags) {
    const GValue* value = gst_tag_list_get_value_index(tags, rule.tag, 0);
    const char* text = value ? g_value_get_string(value) : nullptr;
    // The check comes before the update, so text that is not UTF-8 cannot replace a good value.
    if (text && g_utf8_validate(text, -1, nullptr) && update(metadata.*rule.field, text)) {
      DebugLog::Output(DebugLog::NONE, "Decoder: %s: %s\n", rule.label, text);
    }
  }
  for (const auto& rule : kNumberTags) {
    guint number = 0;
    if (gst_tag_list_get_uint_index(tags, rule.tag, 0, &number) && update(metadata.*rule.field, number)) {
      DebugLog::Output(DebugLog::NONE, "Decoder: %s: %u\n", rule.label, number);
    }
  }
  if (guint64 duration_ns = 0; gst_tag_list_get_uint64_index(tags, GST_TAG_DURATION, 0, &duration_ns)) {
    // The division drops fractions: 1,999,999 ns becomes 1 ms, and durations that differ only
    // below a millisecond count as equal.
    const auto duration_ms = static_cast<int64_t>(duration_ns / GST_MSECOND);
    if (update(metadata.track_duration, duration_ms)) {
      DebugLog::Output(DebugLog::NONE, "Decoder: Duration: %" PRId64 "ms\n", duration_ms);
    }
  }
  return changed;
}

}  // namespace orvik

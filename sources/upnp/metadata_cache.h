#pragma once

#include <optional>
#include <string>

#include "bus/source/artwork_file.h"
#include "utility/gst_ptr.h"

namespace orvik::upnp {

// What is known of the track, from the control point's description and the stream's tags, and how much of it
// the player has been told. Belongs to the main loop.
class MetadataCache {
 public:
  explicit MetadataCache(OVDBusHandle handle) : handle_(handle) {}

  void reset_metadata_cache();
  // Begins a new track from the control point's DIDL-Lite, which may be null.
  void StartTrack(const char* didl_lite);
  void parse_tag_into_metadata(const GstTagList* tags);

  // Valid until the cache changes.
  OVDBusMetadata Record() const;
  // Tells the player, if anything has changed.
  void update_metadata();
  // Takes the pipeline's answers, in ms, and reports a new duration or a jump.
  void update_progress(std::optional<uint32_t> duration, std::optional<uint32_t> position);

 private:
  struct Track {
    std::string uid;
    std::string title;
    std::string album;
    std::string artist;
    std::string album_artist;
    std::string artwork;
    std::string genre;
    std::string resource;
    uint32_t duration_ms = 0;
    uint32_t number = 0;
  };

  void parse_player_metadata_xmlstr(const char* text);
  void ApplyImage(GstSample* image);
  // Zero when there is no file.
  uint64_t get_saved_artwork_filesize() const;
  bool has_artwork_changed(ByteView picture) const;
  void remove_saved_artwork();
  // `label` introduces a changed value in the log.
  void Store(std::string& field, const std::string& value, const char* label);

  const OVDBusHandle handle_;
  Track track_;
  bool changed_ = false;
  uint32_t last_position_ms_ = 0;
  ArtworkFile saved_artwork_{"dlna-artwork-"};
};

}  // namespace orvik::upnp

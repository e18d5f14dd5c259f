#pragma once

#include <cstdint>
#include <string>

#include "bus/ovdbus.h"

namespace orvik::roon {

// What the player is told about the track.
struct Metainfo {
  static constexpr char kDefaultTitle[] = "Roon Ready";

  std::string title = kDefaultTitle;
  std::string album;
  std::string artist;
  std::string artwork_uri;
  uint32_t duration_ms = 0;
  bool changed = false;  // since it was last published

  // Points into this object.
  OVDBusMetadata as_bus_metadata() const {
    return {.track_name = title.c_str(),
            .track_duration = &duration_ms,
            .album_name = album.c_str(),
            .artist_name = artist.c_str(),
            .thumbnail_uri = artwork_uri.c_str()};
  }
};

}  // namespace orvik::roon

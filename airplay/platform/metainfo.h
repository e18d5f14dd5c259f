#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "bus/ovdbus.h"

namespace airplay {

inline constexpr char kDefaultTitle[] = "AirPlay Audio";

// What the sender has said about the track that is playing.
struct Metainfo {
  // The fields that a play request carries, and those that a later update does. Both point into this record.
  OVDBusMetadata ForPlay() const;
  OVDBusMetadata ForUpdate() const;

  std::string track_uid;
  std::string title = kDefaultTitle;
  std::string album;
  std::string artist;
  std::string artwork;  // A "file://" URI.
  std::string genre;
  std::string composer;
  uint32_t duration_ms = 0;
  uint32_t track_number = 0;
};

// The current Metainfo, and whether the player has yet to hear of a change. Any thread may call it.
class CurrentTrack {
 public:
  void orvik_metadata_set_album(std::string_view text);
  void orvik_metadata_set_artist(std::string_view text);
  void orvik_metadata_set_composer(std::string_view text);
  void orvik_metadata_set_genre(std::string_view text);
  void orvik_metadata_set_title(std::string_view text);
  void orvik_metadata_set_uid(int64_t uid);
  void orvik_metadata_set_track_number(int64_t number);
  void orvik_metadata_set_track_duration(double seconds);
  void SetArtworkUri(std::string_view uri);

  void Reset();
  Metainfo Copy() const;

  // A copy if anything has changed since the last one taken this way.
  std::optional<Metainfo> TakeChanges();

 private:
  template <typename Field, typename Value>
  bool Update(Field Metainfo::*field, const Value& value);
  void SetText(std::string Metainfo::*field, std::string_view text, const char* function);

  mutable std::mutex mutex_;
  Metainfo metainfo_;
  bool need_flush_ = false;
};

}  // namespace airplay

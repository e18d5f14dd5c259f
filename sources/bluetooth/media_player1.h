#pragma once

// A phone's remote-control players (org.bluez.MediaPlayer1). They belong to the main loop.

#include <list>
#include <string>

#include "bus/ovdbus.h"
#include "utility/gdbus.h"

namespace orvik::bluetooth {

// One player, with what the phone last said of it in BlueZ's own words.
struct MediaPlayer1Node {
  bool IsPlaying() const { return status == "playing"; }
  bool Shuffles() const { return shuffle == "alltracks" || shuffle == "group"; }
  OVDBusQueueRepeat RepeatMode() const;

  // Empty when the phone has not told.
  std::string CachedText(const char* property) const;
  // Does not wait for the answer.
  void Write(const char* property, const char* value) const;
  // Waits for the answer, and logs an error.
  void Call(const char* method) const;

  std::string device;
  std::string path;
  GPtr<GDBusProxy> proxy;
  std::string status;
  std::string repeat;
  std::string shuffle;
  uint32_t position_ms = 0;

  // The track, as our player last showed it.
  std::string track_name;
  std::string artist_name;
  std::string album_name;
  std::string track_genre;
  uint32_t track_position = 0;
  uint32_t track_duration = 0;
  uint32_t version = 0;
};

// The players of all phones. A node stays where it is until it is unregistered.
class MediaPlayer1List {
 public:
  explicit MediaPlayer1List(GDBusConnection* connection) : connection_(connection) {}

  // Each logs when it has no node to give.
  MediaPlayer1Node* Register(const char* device, const char* path);
  MediaPlayer1Node* Find(const char* path, const char* caller);
  // One that plays, else one that is paused, else any.
  MediaPlayer1Node* find_active_node_by_device(const std::string& device);

  void Unregister(const char* path);
  void UnregisterAll();

 private:
  GDBusConnection* const connection_;
  std::list<MediaPlayer1Node> nodes_;
};

}  // namespace orvik::bluetooth

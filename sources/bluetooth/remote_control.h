#pragma once

#include "sources/bluetooth/media_player1.h"
#include "sources/bluetooth/playback.h"

namespace orvik::bluetooth {

// Keeps the playing phone's media player and our player in step, both ways. Belongs to the main loop.
class RemoteControl {
 public:
  RemoteControl(GDBusConnection* connection, const Playback& playback)
      : playback_(playback), players_(connection) {}

  // From the phone.
  void register_mediaplayer1_proxy(const char* device, const char* path);
  void unregister_mediaplayer1_proxy(const char* path) { players_.Unregister(path); }
  // When BlueZ has gone, and its players with it.
  void UnregisterAll() { players_.UnregisterAll(); }
  void ApplyChanges(const char* path, GVariant* properties);

  // Sends the playing phone's progress, repeat and shuffle to our player.
  void Resend(bool notify, const char* caller);

  // From our player.
  void on_metadata(uint32_t flags);
  void on_repeat(OVDBusQueueRepeat mode);
  void on_shuffle(bool enable);
  void on_request(OVDBusRequest request);

 private:
  void position_ovplayer(const char* path, uint32_t position_ms);
  void status_ovplayer(const char* path, const std::string& status);
  void repeat_ovplayer(const char* path, const std::string& repeat);
  void shuffle_ovplayer(const char* path, const std::string& shuffle);

  bool IsHeard(const MediaPlayer1Node& node) const;
  void Resend(const MediaPlayer1Node& node, bool notify, const char* caller) const;
  void set_progress_offset(bool notify, const MediaPlayer1Node& node, const char* caller) const;
  void set_repeat(const MediaPlayer1Node& node, const char* caller) const;
  void set_shuffle(const MediaPlayer1Node& node, const char* caller) const;

  // Null unless a phone plays, has a media player, and owns our player's current item.
  MediaPlayer1Node* ControlledNode(const char* caller);
  void WriteIfDifferent(const char* property, const char* value, const char* caller);

  const Playback& playback_;
  MediaPlayer1List players_;
};

}  // namespace orvik::bluetooth

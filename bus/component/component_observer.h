#pragma once

#include <string>

#include "bus/ovdbus.h"

namespace orvik {

// What a registered component hears of the player and of the platform's volume.
class OVDBusComponentObserver {
 public:
  virtual ~OVDBusComponentObserver() = default;

  virtual void Request(OVDBusRequest request, uint32_t argument) = 0;
  virtual void Next() = 0;
  virtual void Previous() = 0;
  virtual void Volume(int32_t percentage, bool mute, const std::string& id) = 0;
  virtual void Active(bool active) = 0;
  virtual void Shuffle(bool shuffle) = 0;
  virtual void Repeat(OVDBusQueueRepeat repeat) = 0;
  virtual void PlayerState(OVDBusPlaybackState state) = 0;
  virtual void PlayerProgress(uint32_t elapsed_ms) = 0;
  virtual void PlayerProgressSeek(uint32_t old_ms, uint32_t new_ms) = 0;
  virtual void PlayerWarning(const std::string& text) = 0;
  virtual void Metadata(const std::string& object_path, uint32_t flags) = 0;
  virtual void Resume() = 0;
  virtual void Pause() = 0;
  virtual void Stop() = 0;
  virtual void Master(const std::string& id) = 0;
  virtual void TrackEnding() = 0;
  virtual void TrackEnded() = 0;
  virtual void Changed(const std::string& old_published_id, const std::string& old_track_uid,
                       const std::string& new_published_id, const std::string& new_track_uid) = 0;
};

}  // namespace orvik

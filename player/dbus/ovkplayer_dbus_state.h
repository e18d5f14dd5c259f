#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <variant>

#include "bus/codegen/ovkdbus_codegen_playable.h"
#include "player/model/ovkplayer_observer.h"

namespace orvik {

// Hears what components, rather than the player, say about the playback.
class OVKPlayerDBusStateObserver {
 public:
  // A property of a published playable has been written, by the service or by a client.
  struct DBusPlayableChange {
    OVKDBusPlayable* object;
    GParamSpec* statespec;
  };
  struct SetProgressOffset {
    bool send_signal;
    uint32_t offset_ms;
  };
  struct PlaybackState {
    uint32_t playback_state;
  };
  using Event = std::variant<DBusPlayableChange, SetProgressOffset, PlaybackState>;

  virtual ~OVKPlayerDBusStateObserver() = default;
  // On the main thread or the player's.
  virtual void Notify(const Event& event) = 0;
};

// What the player's bus objects share. Callable from any thread.
class OVKPlayerDBusState {
 public:
  // No bus object sees the player's events of a filtered type.
  void AddEventFilter(PlayerEventType type);
  void RemoveEventFilter(PlayerEventType type);
  bool IsFiltered(PlayerEventType type) const;

  // The publisher keeps the set of published ids; a mismatch is fatal.
  void NotifyPlayableAdded(const std::string& published_id);
  void NotifyPlayableRemoved(const std::string& published_id);
  bool IsPublishedIdValid(const std::string& published_id) const;

  // There is one observer at most.
  void SetObserver(std::weak_ptr<OVKPlayerDBusStateObserver> observer);
  void NotifyDBusPlayableChange(OVKDBusPlayable* object, GParamSpec* statespec) const;
  void NotifySetProgressOffset(bool send_signal, uint32_t offset_ms) const;
  void NotifyPlaybackState(uint32_t playback_state) const;

 private:
  void NotifyObserver(const OVKPlayerDBusStateObserver::Event& event) const;

  mutable std::mutex mutex_;
  std::set<PlayerEventType> event_filters_;
  std::set<std::string> playable_set_;
  std::weak_ptr<OVKPlayerDBusStateObserver> observer_;
};

}  // namespace orvik

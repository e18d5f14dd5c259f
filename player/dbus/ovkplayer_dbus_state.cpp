#include "player/dbus/ovkplayer_dbus_state.h"

#include "utility/expect.h"

namespace orvik {

void OVKPlayerDBusState::AddEventFilter(PlayerEventType type) {
  const std::lock_guard lock(mutex_);
  event_filters_.insert(type);
}

void OVKPlayerDBusState::RemoveEventFilter(PlayerEventType type) {
  const std::lock_guard lock(mutex_);
  event_filters_.erase(type);
}

bool OVKPlayerDBusState::IsFiltered(PlayerEventType type) const {
  const std::lock_guard lock(mutex_);
  return event_filters_.contains(type);
}

void OVKPlayerDBusState::NotifyPlayableAdded(const std::string& published_id) {
  OVK_ASSERT(!published_id.empty());
  const std::lock_guard lock(mutex_);
  OVK_ASSERT(playable_set_.insert(published_id).second);
}

void OVKPlayerDBusState::NotifyPlayableRemoved(const std::string& published_id) {
  const std::lock_guard lock(mutex_);
  OVK_ASSERT(playable_set_.erase(published_id) == 1);
}

bool OVKPlayerDBusState::IsPublishedIdValid(const std::string& published_id) const {
  const std::lock_guard lock(mutex_);
  return playable_set_.contains(published_id);
}

void OVKPlayerDBusState::SetObserver(std::weak_ptr<OVKPlayerDBusStateObserver> observer) {
  const std::lock_guard lock(mutex_);
  observer_ = std::move(observer);
}

void OVKPlayerDBusState::NotifyDBusPlayableChange(OVKDBusPlayable* object, GParamSpec* statespec) const {
  NotifyObserver(OVKPlayerDBusStateObserver::DBusPlayableChange{object, statespec});
}

void OVKPlayerDBusState::NotifySetProgressOffset(bool send_signal, uint32_t offset_ms) const {
  NotifyObserver(OVKPlayerDBusStateObserver::SetProgressOffset{send_signal, offset_ms});
}

void OVKPlayerDBusState::NotifyPlaybackState(uint32_t playback_state) const {
  NotifyObserver(OVKPlayerDBusStateObserver::PlaybackState{playback_state});
}

void OVKPlayerDBusState::NotifyObserver(const OVKPlayerDBusStateObserver::Event& event) const {
  std::unique_lock lock(mutex_);
  const auto observer = observer_.lock();
  lock.unlock();
  if (observer) observer->Notify(event);
}

}  // namespace orvik

#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bus/component/component_observer.h"
#include "bus/component/current_item.h"
#include "bus/component/player_proxies.h"
#include "utility/gdbus.h"
#include "utility/glib_signal.h"

namespace orvik {

// Turns the player's signals and property changes into calls of a component's observer.
//
// The handlers run on the proxies' main context and own the state here. Each keeps the follower alive while
// it runs and holds no lock while it calls the observer, so a callback may end its own component.
class PlayerFollower : public std::enable_shared_from_this<PlayerFollower> {
 public:
  PlayerFollower(std::string id, std::shared_ptr<const PlayerProxies> proxies,
                 std::weak_ptr<OVDBusComponentObserver> observer);

  void Start(GDBusConnection* connection);
  void Stop();

  CurrentItem& current_item() { return current_item_; }

 private:
  template <typename... Parameters>
  void Follow(gpointer instance, const char* signal, void (PlayerFollower::*handler)(Parameters...));
  void FollowPlain(gpointer instance, const char* signal, const char* log_text,
                   void (OVDBusComponentObserver::*event)());
  template <typename Event, typename... Values>
  void Notify(Event event, const Values&... values) const;

  GPtr<OVKDBusPlayable> FindPlayable(const std::string& object_path) const;

  void OnCurrentMaster(GParamSpec*);
  void OnRequest(guint type, guint argument);
  void OnProgressSeek(guint old_ms, guint new_ms);
  void OnWarning(const char* warning);
  void OnPlayableProperties(GDBusObjectProxy* object, GDBusProxy*, GVariant* changed, const char* const*);
  void OnObjectAdded(GDBusObject* object);
  void OnObjectRemoved(GDBusObject* object);
  void OnCurrentItem(GParamSpec*);
  void OnRepeat(GParamSpec*);
  void OnShuffle(GParamSpec*);
  void OnState(GParamSpec*);
  void OnProgress(GParamSpec*);
  void OnVolume(GVariant* parameters);

  const std::string id_;
  const std::shared_ptr<const PlayerProxies> proxies_;
  const std::weak_ptr<OVDBusComponentObserver> observer_;

  CurrentItem current_item_;
  OVDBusPlaybackState last_player_state_ = OVDBUS_IDLE_STATE;
  std::string current_master_;

  std::vector<SignalConnection> handlers_;
  std::optional<BusSubscription> volume_subscription_;
};

}  // namespace orvik

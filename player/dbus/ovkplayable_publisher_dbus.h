#pragma once

#include <map>
#include <optional>
#include <string>

#include "player/dbus/player_subscription.h"
#include "player/dbus/service_context.h"
#include "utility/glib_signal.h"

namespace orvik {

// Keeps one com.vantrell.playable object on the bus for each playable in the queue. The object's path is the
// playable's published id. Between construction and destruction all its work is on the player's thread.
class OVKPlayablePublisherDBus {
 public:
  explicit OVKPlayablePublisherDBus(const ServiceContext& context);
  ~OVKPlayablePublisherDBus();

 private:
  struct Published {
    GPtr<OVKDBusPlayable> playable;
    SignalConnection property_changes;
  };

  std::optional<std::string> OnPlayerEvent(const PlayerEvent& event);
  std::optional<std::string> Add(const OVKPlayable& playable);
  void Remove(const OVKPlayable& playable);
  // Null, and logged, for an id that is not published.
  OVKDBusPlayable* Find(const std::string& published_id) const;

  OVKPlayerDBusState& state_;
  const GPtr<GDBusObjectManagerServer> object_manager_server_;
  unsigned counter_ = 0;
  std::map<std::string, Published> object_skeleton_map_;
  std::optional<PlayerSubscription> subscription_;
};

}  // namespace orvik

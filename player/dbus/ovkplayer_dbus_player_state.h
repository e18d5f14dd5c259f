#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "bus/codegen/ovkdbus_codegen_player_state.h"
#include "player/dbus/exported_interface.h"
#include "player/dbus/player_subscription.h"
#include "player/dbus/progress_tracker.h"
#include "player/dbus/service_context.h"

namespace orvik {

// Serves com.vantrell.player.state. The player's events come on its thread; method calls and what components
// say about state and progress come on the main one.
class OVKPlayerDBusPlayerState {
 public:
  explicit OVKPlayerDBusPlayerState(const ServiceContext& context);
  ~OVKPlayerDBusPlayerState();

 private:
  class OVKPlayerDBusStateObserverType;

  Reply GetState();
  Reply GetProgress();
  Reply GetPollPeriod();

  void On(const OVKPlayerDBusStateObserver::DBusPlayableChange& change);
  void On(const OVKPlayerDBusStateObserver::SetProgressOffset& offset);
  void On(const OVKPlayerDBusStateObserver::PlaybackState& state);

  void OnPlayerEvent(const PlayerEvent& event);
  // These four with the mutex held.
  void OnSeekComplete(const PlayerEvent& event);
  void OnQueuePosition(const PlayerEvent& event);
  void ResetProgress();
  void CheckTrackEnding();

  const ServiceContext context_;
  OVKDBusPlayerState* const player_state_skeleton_;
  ExportedInterface interface_;

  std::mutex mutex_;  // guards the next three, and keeps what is published from them in order
  ProgressTracker progress_;
  std::optional<std::string> current_published_id_;
  bool single_track_item_ = false;

  const std::shared_ptr<OVKPlayerDBusStateObserver> state_observer_;
  const PlayerSubscription subscription_;
};

}  // namespace orvik

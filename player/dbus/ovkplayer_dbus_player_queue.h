#pragma once

#include "bus/codegen/ovkdbus_codegen_player_queue.h"
#include "player/dbus/exported_interface.h"
#include "player/dbus/player_subscription.h"
#include "player/dbus/service_context.h"

namespace orvik {

// Serves com.vantrell.player.queue. Its only state is the skeleton's properties, which the player's thread
// writes.
class OVKPlayerDBusPlayerQueue {
 public:
  explicit OVKPlayerDBusPlayerQueue(const ServiceContext& context);

 private:
  Reply GetItems();
  Reply GetItem(guint position);
  Reply GetQueueSize();
  Reply GetQueuePosition();

  void PublishInitialState();
  void OnPlayerEvent(const PlayerEvent& event);
  void PublishPlace(int position, const OVKPlayable& current, const std::optional<OVKPlayable>& next);

  const ServiceContext context_;
  OVKDBusPlayerQueue* const player_queue_skeleton_;
  ExportedInterface interface_;
  const PlayerSubscription subscription_;
};

}  // namespace orvik

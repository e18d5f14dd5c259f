#pragma once

#include <functional>
#include <memory>

#include "player/dbus/ovkplayer_dbus_state.h"
#include "player/model/ovkplayer_api.h"

namespace orvik {

// Passes the player's events, but for the filtered types, to a handler on the player's thread. Make it the
// last member of its owner: once it has gone, the handler neither runs nor will.
class PlayerSubscription {
 public:
  using Handler = std::function<std::optional<std::string>(const PlayerEvent&)>;

  PlayerSubscription(OVKPlayerAPI& player, const OVKPlayerDBusState& state, Handler handler)
      : player_(player), observer_(std::make_shared<OVKPlayerObserverType>(state, std::move(handler))) {
    player_.AddObserver(observer_);
  }
  PlayerSubscription(const PlayerSubscription&) = delete;
  PlayerSubscription& operator=(const PlayerSubscription&) = delete;
  ~PlayerSubscription() { player_.RemoveObserver(observer_); }

 private:
  class OVKPlayerObserverType final : public OVKPlayerObserver {
   public:
    OVKPlayerObserverType(const OVKPlayerDBusState& state, Handler handler)
        : state_(state), handler_(std::move(handler)) {}

    std::optional<std::string> Notify(const Event& event) override {
      return state_.IsFiltered(event.type) ? std::nullopt : handler_(event);
    }

   private:
    const OVKPlayerDBusState& state_;
    const Handler handler_;
  };

  OVKPlayerAPI& player_;
  const std::shared_ptr<OVKPlayerObserver> observer_;
};

}  // namespace orvik

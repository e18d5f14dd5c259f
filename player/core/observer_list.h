#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "player/model/ovkplayer_observer.h"

namespace orvik {

// The player's observers, called in the order they were added. One that has expired without being removed is
// a programming error, and fatal.
class ObserverList {
 public:
  void Add(const std::shared_ptr<OVKPlayerObserver>& observer) { observers_.push_back(observer); }
  void Remove(const std::shared_ptr<OVKPlayerObserver>& observer);

  void Notify(const PlayerEvent& event) const;
  // Offers a PlayableAdded event until an observer answers with a published id.
  std::optional<std::string> OfferForPublication(const PlayerEvent& event) const;

 private:
  std::vector<std::weak_ptr<OVKPlayerObserver>> observers_;
};

}  // namespace orvik

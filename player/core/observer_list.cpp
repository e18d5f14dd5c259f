#include "player/core/observer_list.h"

#include "utility/expect.h"

namespace orvik {
namespace {

std::optional<std::string> NotifyOne(const std::weak_ptr<OVKPlayerObserver>& observer,
                                     const PlayerEvent& event) {
  const auto alive = observer.lock();
  OVK_ASSERT_AS(alive != nullptr, "s != nullptr");
  return alive->Notify(event);
}

}  // namespace

void ObserverList::Remove(const std::shared_ptr<OVKPlayerObserver>& observer) {
  std::erase_if(observers_, [&](const auto& entry) { return observer && entry.lock() == observer; });
}

void ObserverList::Notify(const PlayerEvent& event) const {
  for (const auto& observer : observers_) NotifyOne(observer, event);
}

std::optional<std::string> ObserverList::OfferForPublication(const PlayerEvent& event) const {
  constexpr std::string_view kPrefix = OVKPlayerObserver::kPublishedIdPrefix;
  for (const auto& observer : observers_) {
    const auto answer = NotifyOne(observer, event);
    if (answer && answer->starts_with(kPrefix)) return answer->substr(kPrefix.size());
  }
  return std::nullopt;
}

}  // namespace orvik

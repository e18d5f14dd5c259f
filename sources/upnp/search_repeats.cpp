/*
 * Keeps an entry for each address, port and target while its answer is due. Answering writes the
 * entry; Repeats counts against it, and removes it when it finds its time has passed.
 */
#include "sources/upnp/search_repeats.h"

#include <algorithm>

namespace orvik::upnp {

bool SearchRepeats::Repeats(const Search& search, Clock::time_point now) {
  const auto first = answered_.find(KeyOf(search));
  if (first == answered_.end()) return false;
  if (first->second.until <= now) {
    answered_.erase(first);
    return false;
  }
  // The fifth repeat is refused here, but the entry stays until Answering replaces it with a fresh
  // count.
  if (first->second.repeated == kRepeatsAnswered) return false;
  ++first->second.repeated;
  return true;
}

void SearchRepeats::Answering(const Search& search, Clock::duration wait, Clock::time_point now) {
  if (wait <= Clock::duration::zero()) return;
  const Answered answered{.until = now + wait + kLate};
  // A search answered again, past its free repeats, has its own repeats from now on.
  if (const auto known = answered_.find(KeyOf(search)); known != answered_.end()) {
    known->second = answered;
    return;
  }
  if (answered_.size() == kRemembered)
    std::erase_if(answered_, [now](const auto& entry) { return entry.second.until <= now; });
  // Reached still full only if nothing had expired; giving up one entry keeps the map within 512.
  if (answered_.size() == kRemembered) {
    answered_.erase(
        std::ranges::min_element(answered_, {}, [](const auto& entry) { return entry.second.until; }));
  }
  answered_.emplace(Key{search.address, search.port, std::string(search.target)}, answered);
}

}  // namespace orvik::upnp

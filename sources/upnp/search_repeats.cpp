#include "sources/upnp/search_repeats.h"

#include <algorithm>

namespace orvik::upnp {

void SearchRepeats::Forget(Clock::time_point now) {
  std::erase_if(answered_, [now](const Answered& answered) { return answered.until <= now; });
}

bool SearchRepeats::Repeats(const Search& search, Clock::time_point now) {
  Forget(now);
  return std::ranges::any_of(answered_, [&search](const Answered& answered) {
    return answered.port == search.port && answered.address == search.address &&
           answered.target == search.target;
  });
}

void SearchRepeats::Answering(const Search& search, Clock::duration wait, Clock::time_point now) {
  if (wait <= Clock::duration::zero()) return;
  Forget(now);
  if (answered_.size() == kRemembered) answered_.erase(answered_.begin());
  answered_.push_back({search.address, search.port, std::string(search.target), now + wait});
}

}  // namespace orvik::upnp

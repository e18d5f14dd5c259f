#include "sources/upnp/search_repeats.h"

#include <algorithm>

namespace orvik::upnp {

void SearchRepeats::Forget(Clock::time_point now) {
  std::erase_if(answered_, [now](const Answered& answered) { return answered.until <= now; });
}

namespace {

template <typename Answered, typename Search>
bool Same(const Answered& answered, const Search& search) {
  return answered.port == search.port && answered.address == search.address &&
         answered.target == search.target;
}

}  // namespace

bool SearchRepeats::Repeats(const Search& search, Clock::time_point now) {
  Forget(now);
  const auto first =
      std::ranges::find_if(answered_, [&search](const Answered& answered) { return Same(answered, search); });
  if (first == answered_.end() || first->repeated == kRepeatsAnswered) return false;
  ++first->repeated;
  return true;
}

void SearchRepeats::Answering(const Search& search, Clock::duration wait, Clock::time_point now) {
  if (wait <= Clock::duration::zero()) return;
  Forget(now);
  // A search answered again, past its free repeats, has its own repeats from now on.
  std::erase_if(answered_, [&search](const Answered& answered) { return Same(answered, search); });
  if (answered_.size() == kRemembered) answered_.erase(answered_.begin());
  answered_.push_back({search.address, search.port, std::string(search.target), now + wait + kLate});
}

}  // namespace orvik::upnp

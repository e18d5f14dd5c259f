#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <tuple>

#include "utility/answer_budget.h"

namespace orvik::upnp {

// A control point sends each search a few times, a fraction of a second apart, in case one is lost; a
// household of phones that start together would so spend the budget of answers several times over. A search
// that a socket repeats while the answer to its first is still due is answered by that answer, and costs
// nothing more; past the few repeats that a control point sends, the socket floods, and each is a search of
// its own. Belongs to one thread.
class SearchRepeats {
 public:
  using Clock = AnswerBudget::Clock;
  using Address = AnswerBudget::Address;

  // Who asked, and for what.
  struct Search {
    Address address;
    uint16_t port;
    std::string_view target;
  };

  // GSSDP's client sends a search 3 times, half a second apart, so that its third comes as an MX of 1 s ends;
  // a repeat this late after the first's wait is still one.
  static constexpr Clock::duration kLate = std::chrono::milliseconds(500);

  // Whether `search` is one of the first few repeats of one that is answered within its wait, which with
  // `kLate` has not passed at `now`.
  bool Repeats(const Search& search, Clock::time_point now);
  // `search` is answered within `wait` from `now`.
  void Answering(const Search& search, Clock::duration wait, Clock::time_point now);

 private:
  // Who asked for what; a Search's fields, which its target is looked up by as it stands.
  using Key = std::tuple<Address, uint16_t, std::string>;
  struct Answered {
    Clock::time_point until;
    int repeated = 0;
  };

  static std::tuple<const Address&, uint16_t, std::string_view> KeyOf(const Search& search) {
    return {search.address, search.port, search.target};
  }

  // The search budgets let through far fewer than this within the longest wait; past it those whose wait has
  // passed go, and then the one whose wait ends first.
  static constexpr std::size_t kRemembered = 512;
  // GSSDP's own client sends a search 3 times, others as many or one more.
  static constexpr int kRepeatsAnswered = 4;

  std::map<Key, Answered, std::less<>> answered_;
};

}  // namespace orvik::upnp

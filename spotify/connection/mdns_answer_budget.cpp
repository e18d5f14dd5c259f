#include "spotify/connection/mdns_answer_budget.h"

#include <algorithm>

namespace orvik::spotify {
namespace {

constexpr uint64_t kSecondMs = 1000;

bool SameHost(const SpSocketAddress& a, const SpSocketAddress& b) {
  return a.kind == b.kind && a.address == b.address;
}

}  // namespace

bool MdnsAnswerBudget::Window::Take(uint64_t now_ms, int most) {
  if (now_ms - start_ms >= kSecondMs) {
    start_ms = now_ms;
    count = 0;
  }
  if (count >= most) return false;
  ++count;
  return true;
}

bool MdnsAnswerBudget::TakeGroupAnswer(const MdnsResponse& response, uint64_t now_ms) {
  const auto due = [&](MdnsRecord record) {
    const auto kind = static_cast<size_t>(record);
    return !group_sent_[kind] || now_ms - group_sent_ms_[kind] >= kMdnsGroupAnswerIntervalMs;
  };
  if (std::ranges::none_of(response.answers, due)) return false;
  for (const MdnsRecord record : response.answers) {
    group_sent_[static_cast<size_t>(record)] = true;
    group_sent_ms_[static_cast<size_t>(record)] = now_ms;
  }
  return true;
}

// An asker not seen lately takes the place of the one heard from longest ago.
MdnsAnswerBudget::Asker& MdnsAnswerBudget::AskerFor(const SpSocketAddress& address, uint64_t now_ms) {
  const auto known = std::ranges::find_if(
      askers_, [&](const Asker& asker) { return asker.used && SameHost(asker.address, address); });
  if (known != askers_.end()) return *known;
  Asker& oldest = *std::ranges::min_element(
      askers_, {}, [](const Asker& asker) { return asker.used ? asker.window.start_ms + 1 : 0; });
  oldest = {.address = address, .window = {.start_ms = now_ms}, .used = true};
  return oldest;
}

bool MdnsAnswerBudget::TakeUnicastAnswer(const SpSocketAddress& asker, uint64_t now_ms) {
  Window& own = AskerFor(asker, now_ms).window;
  // Its own share first, so that a flooder spends nothing of the others'.
  return own.Take(now_ms, kMdnsUnicastAnswersPerAsker) && in_all_.Take(now_ms, kMdnsUnicastAnswersInAll);
}

}  // namespace orvik::spotify

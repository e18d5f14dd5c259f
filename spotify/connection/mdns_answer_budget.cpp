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

bool MdnsAnswerBudget::GroupAnswerDue(MdnsRecord record, uint64_t now_ms) const {
  const auto kind = static_cast<size_t>(record);
  return !group_sent_[kind] || now_ms - group_sent_ms_[kind] >= kMdnsGroupAnswerIntervalMs;
}

void MdnsAnswerBudget::SentToGroup(MdnsRecord record, uint64_t now_ms) {
  const auto kind = static_cast<size_t>(record);
  group_sent_[kind] = true;
  group_sent_ms_[kind] = now_ms;
  group_held_back_[kind] = false;
}

bool MdnsAnswerBudget::TakeGroupAnswer(const MdnsResponse& response, uint64_t now_ms) {
  const bool due = std::ranges::any_of(response.answers,
                                       [&](MdnsRecord record) { return GroupAnswerDue(record, now_ms); });
  for (const MdnsRecord record : response.answers) {
    if (due) {
      SentToGroup(record, now_ms);
    } else {
      // A querier that missed the last answer asks again after a second, and its query may come a little
      // early; dropping it would leave it waiting for its next try.
      group_held_back_[static_cast<size_t>(record)] = true;
    }
  }
  return due;
}

MdnsRecords MdnsAnswerBudget::TakeHeldBackGroupAnswers(uint64_t now_ms) {
  MdnsRecords held_back;
  for (size_t kind = 0; kind < kRecordKinds; ++kind) {
    if (group_held_back_[kind]) held_back.push_back(static_cast<MdnsRecord>(kind));
  }
  if (std::ranges::none_of(held_back, [&](MdnsRecord record) { return GroupAnswerDue(record, now_ms); }))
    return {};
  for (const MdnsRecord record : held_back) SentToGroup(record, now_ms);
  return held_back;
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

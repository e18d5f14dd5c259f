#include "roon/raat/discovery/query_gate.h"

#include <functional>
#include <string_view>

namespace orvik::roon {
namespace {

using namespace std::chrono_literals;

// A controller asks again every second or few while it looks for devices, so a sender gets a few answers a
// second. A sender that forges its source addresses spends no budget of its own, only the one of all senders,
// so that one is sized by what answering costs rather than by what controllers ask: a datagram toward an
// address that, forged, nobody holds, and at this pace a few tenths of a core.
constexpr AnswerBudget::Limits kLimits{.per_address = {.burst = 8, .per_second = 4},
                                       .in_all = {.burst = 500, .per_second = 2'500},
                                       .addresses = 256};
// Each query is answered twice, once more through the relay. The many addresses remembered keep a host that
// forged queries send their answers to from being forgotten, and so refilled, between two of them.
constexpr AnswerBudget::Limits kAnswerLimits{.per_address = {.burst = 16, .per_second = 8},
                                             .in_all = {.burst = 1'000, .per_second = 5'000},
                                             .addresses = 4'096};
// The copies of one datagram are read within the same turn of the loop.
constexpr auto kCopyWindow = 500ms;
// What this host sends is not charged, so its datagrams in the copy window are capped on their own: the
// endpoint's own, and its controllers', come a few dozen a second, and a local program that floods more
// spends only the answers of this host.
constexpr std::size_t kThisHostRemembered = 1'000;

std::string_view bytes_of(const void* data, std::size_t size) {
  return {static_cast<const char*>(data), size};
}

std::size_t fingerprint_of(ByteView query, const RC__SocketAddress& sender) {
  const std::hash<std::string_view> hash;
  const std::size_t address_size = sender.family() == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
  return hash(bytes_of(query.data(), query.size())) ^ (hash(bytes_of(sender.get(), address_size)) * 31);
}

}  // namespace

QueryGate::QueryGate() : budget_(kLimits), answers_(kAnswerLimits) {}

void QueryGate::forget_before(Clock::time_point then) {
  while (!seen_.empty() && seen_.front().when < then) {
    fingerprints_.erase(seen_.front().fingerprint);
    if (seen_.front().from_this_host) --this_host_seen_;
    seen_.pop_front();
  }
}

QueryGate::Verdict QueryGate::admit(ByteView query, const RC__SocketAddress& sender, Origin origin,
                                    Clock::time_point now) {
  forget_before(now - kCopyWindow);
  const std::size_t fingerprint = fingerprint_of(query, sender);
  if (fingerprints_.contains(fingerprint)) return Verdict::kCopy;
  const bool from_this_host = origin == Origin::kThisHost;
  if (from_this_host) {
    if (this_host_seen_ >= kThisHostRemembered) return Verdict::kOverBudget;
    ++this_host_seen_;
  } else {
    const auto address = AnswerBudget::AddressOf(sender.get());
    if (!address || !budget_.Take(*address, now)) return Verdict::kOverBudget;
  }
  seen_.push_back({fingerprint, now, from_this_host});
  fingerprints_.insert(fingerprint);
  return Verdict::kQuery;
}

bool QueryGate::may_answer(const RC__SocketAddress& destination, Clock::time_point now) {
  const auto address = AnswerBudget::AddressOf(destination.get());
  return address && answers_.Take(*address, now);
}

}  // namespace orvik::roon

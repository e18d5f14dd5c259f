#include "roon/raat/discovery/query_gate.h"

#include <functional>
#include <string_view>

namespace orvik::roon {
namespace {

using namespace std::chrono_literals;

// A controller asks again every few seconds while it looks for devices.
constexpr AnswerBudget::Limits kLimits{.per_address = {.burst = 8, .per_second = 4},
                                       .in_all = {.burst = 64, .per_second = 32},
                                       .addresses = 256};
// The copies of one datagram are read within the same turn of the loop.
constexpr auto kCopyWindow = 500ms;

std::string_view bytes_of(const void* data, std::size_t size) {
  return {static_cast<const char*>(data), size};
}

std::size_t fingerprint_of(ByteView query, const RC__SocketAddress& sender) {
  const std::hash<std::string_view> hash;
  const std::size_t address_size = sender.family() == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
  return hash(bytes_of(query.data(), query.size())) ^ (hash(bytes_of(sender.get(), address_size)) * 31);
}

}  // namespace

QueryGate::QueryGate() : budget_(kLimits) {}

bool QueryGate::is_copy(std::size_t fingerprint, Clock::time_point now) const {
  for (const Seen& seen : seen_) {
    if (seen.fingerprint == fingerprint && now - seen.when < kCopyWindow) return true;
  }
  return false;
}

QueryGate::Verdict QueryGate::admit(ByteView query, const RC__SocketAddress& sender, Origin origin,
                                    Clock::time_point now) {
  const std::size_t fingerprint = fingerprint_of(query, sender);
  if (is_copy(fingerprint, now)) return Verdict::kCopy;
  if (origin == Origin::kNetwork) {
    const auto address = AnswerBudget::AddressOf(sender.get());
    if (!address || !budget_.Take(*address, now)) return Verdict::kOverBudget;
  }
  seen_[next_] = {fingerprint, now};
  next_ = (next_ + 1) % seen_.size();
  return Verdict::kQuery;
}

}  // namespace orvik::roon

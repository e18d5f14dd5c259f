#include "utility/answer_budget.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace orvik {
namespace {

AnswerBudget::Address Mapped(const in_addr& ipv4) {
  AnswerBudget::Address address{};
  address[10] = address[11] = 0xff;
  std::memcpy(address.data() + 12, &ipv4, sizeof(ipv4));
  return address;
}

AnswerBudget::Address Of(const in6_addr& ipv6) {
  AnswerBudget::Address address;
  std::memcpy(address.data(), &ipv6, sizeof(ipv6));
  return address;
}

}  // namespace

bool AnswerBudget::Bucket::Has(const Rate& rate, Clock::time_point now) {
  if (now > updated) {
    const double seconds = std::chrono::duration<double>(now - updated).count();
    tokens = std::min(rate.burst, tokens + seconds * rate.per_second);
    updated = now;
  }
  return tokens >= 1;
}

bool AnswerBudget::Bucket::Take(const Rate& rate, Clock::time_point now) {
  if (!Has(rate, now)) return false;
  tokens -= 1;
  return true;
}

std::size_t AnswerBudget::Hash::operator()(const Address& address) const {
  return std::hash<std::string_view>()({reinterpret_cast<const char*>(address.data()), address.size()});
}

AnswerBudget::Bucket& AnswerBudget::BucketOf(const Address& address, Clock::time_point now) {
  if (const auto known = addresses_.find(address); known != addresses_.end()) {
    by_age_.splice(by_age_.begin(), by_age_, known->second.age);
    return known->second.bucket;
  }
  if (addresses_.size() >= std::max<std::size_t>(limits_.addresses, 1)) {
    addresses_.erase(by_age_.back());
    by_age_.pop_back();
  }
  by_age_.push_front(address);
  return addresses_.emplace(address, Entry{{limits_.per_address.burst, now}, by_age_.begin()})
      .first->second.bucket;
}

bool AnswerBudget::Take(const Address& address, Clock::time_point now) {
  Bucket& own = BucketOf(address, now);
  // An address that has spent its own share costs the others nothing.
  if (!own.Has(limits_.per_address, now) || !in_all_.Take(limits_.in_all, now)) return false;
  return own.Take(limits_.per_address, now);
}

bool AnswerBudget::Has(const Address& address, Clock::time_point now) {
  const auto known = addresses_.find(address);
  const bool own = known == addresses_.end() || known->second.bucket.Has(limits_.per_address, now);
  return own && in_all_.Has(limits_.in_all, now);
}

std::optional<AnswerBudget::Address> AnswerBudget::AddressOf(const sockaddr* address) {
  if (!address) return std::nullopt;
  if (address->sa_family == AF_INET) {
    sockaddr_in ipv4;
    std::memcpy(&ipv4, address, sizeof(ipv4));
    return Mapped(ipv4.sin_addr);
  }
  if (address->sa_family == AF_INET6) {
    sockaddr_in6 ipv6;
    std::memcpy(&ipv6, address, sizeof(ipv6));
    return Of(ipv6.sin6_addr);
  }
  return std::nullopt;
}

std::optional<AnswerBudget::Address> AnswerBudget::AddressOf(const char* text) {
  if (!text) return std::nullopt;
  if (in_addr ipv4; inet_pton(AF_INET, text, &ipv4) == 1) return Mapped(ipv4);
  if (in6_addr ipv6; inet_pton(AF_INET6, text, &ipv6) == 1) return Of(ipv6);
  return std::nullopt;
}

}  // namespace orvik

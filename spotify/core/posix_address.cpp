#include "spotify/core/posix_address.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>

#include <cstring>
#include <utility>

#include "spotify/core/errors.h"
#include "spotify/core/log.h"
#include "spotify/core/posix_network.h"
#include "utility/c_ptr.h"
#include "utility/text.h"

namespace orvik::spotify {
namespace {

template <typename OsAddress>
SpNativeAddress Wrap(const OsAddress& address) {
  SpNativeAddress native{.length = sizeof address};
  std::memcpy(&native.storage, &address, sizeof address);
  return native;
}

template <typename OsAddress>
OsAddress Unwrap(const sockaddr& address) {
  OsAddress typed;
  std::memcpy(&typed, &address, sizeof typed);
  return typed;
}

void LogLookupResults(const addrinfo* results) {
  for (const addrinfo* result = results; result; result = result->ai_next) {
    if (const auto address = FromNative(*result->ai_addr)) {
      SP_LOG(kLogInfo, "Result : family %s addrlen %u, addr %s",
             address->kind == kSpSocketIpv4 ? "AF_INET" : "AF_INET6", result->ai_addrlen,
             AddressText(*address).c_str());
    }
  }
}

}  // namespace

in_addr Ipv4Of(const SpSocketAddress& address) {
  in_addr ipv4;
  std::memcpy(&ipv4, address.address.data(), sizeof ipv4);
  return ipv4;
}

SpNativeAddress ToNative(const SpSocketAddress& address) {
  if (address.kind == kSpSocketIpv4) {
    return Wrap(
        sockaddr_in{.sin_family = AF_INET, .sin_port = htons(address.port), .sin_addr = Ipv4Of(address)});
  }
  sockaddr_in6 ipv6{.sin6_family = AF_INET6, .sin6_port = htons(address.port)};
  std::memcpy(&ipv6.sin6_addr, address.address.data(), sizeof ipv6.sin6_addr);
  return Wrap(ipv6);
}

std::optional<SpSocketAddress> FromNative(const sockaddr& address) {
  SpSocketAddress out;
  if (address.sa_family == AF_INET) {
    const auto ipv4 = Unwrap<sockaddr_in>(address);
    out.port = ntohs(ipv4.sin_port);
    std::memcpy(out.address.data(), &ipv4.sin_addr, sizeof ipv4.sin_addr);
    return out;
  }
  if (address.sa_family == AF_INET6) {
    const auto ipv6 = Unwrap<sockaddr_in6>(address);
    out.kind = kSpSocketIpv6;
    out.port = ntohs(ipv6.sin6_port);
    std::memcpy(out.address.data(), &ipv6.sin6_addr, sizeof ipv6.sin6_addr);
    return out;
  }
  return std::nullopt;
}

std::string AddressText(const SpSocketAddress& address) {
  const auto& bytes = address.address;
  if (address.kind == kSpSocketIpv4)
    return StringPrintf("%d.%d.%d.%d", bytes[0], bytes[1], bytes[2], bytes[3]);
  std::string text;
  for (size_t i = 0; i < bytes.size(); i += 2) {
    text += StringPrintf("%s%02x%02x", i == 0 ? "" : ":", bytes[i], bytes[i + 1]);
  }
  return text;
}

std::vector<LocalInterface> ListLocalInterfaces() {
  ifaddrs* first = nullptr;
  if (getifaddrs(&first) != 0) return {};
  const CPtr<ifaddrs, freeifaddrs> owner(first);

  std::vector<LocalInterface> interfaces;
  for (const ifaddrs* entry = first; entry; entry = entry->ifa_next) {
    const bool usable = (entry->ifa_flags & (IFF_UP | IFF_RUNNING | IFF_LOOPBACK)) == (IFF_UP | IFF_RUNNING);
    if (usable && entry->ifa_addr && entry->ifa_addr->sa_family == AF_INET) {
      interfaces.push_back({entry->ifa_name, *FromNative(*entry->ifa_addr)});
    }
  }
  return interfaces;
}

void hal_get_local_ipv4_addresses(SpSocketAddress* addresses, size_t* count, void*) {
  const size_t capacity = std::exchange(*count, 0);
  for (const LocalInterface& interface : ListLocalInterfaces()) {
    if (*count < capacity) addresses[(*count)++] = interface.address;
  }
}

int posix_dns_lookup(const char* host_name, SpSocketAddress* address, void*) {
  const addrinfo hints{.ai_flags = AI_ADDRCONFIG,
                       .ai_family = AF_UNSPEC,
                       .ai_socktype = SOCK_STREAM,
                       .ai_protocol = IPPROTO_TCP};
  addrinfo* results = nullptr;
  if (const int error = getaddrinfo(host_name, nullptr, &hints, &results); error != 0) {
    SP_LOG(kLogError, "Failed for \"%s\", error %d", host_name, error);
    return kSpApiLookupFailed;
  }
  const CPtr<addrinfo, freeaddrinfo> owner(results);
  LogLookupResults(results);

  const auto found = FromNative(*results->ai_addr);
  if (!found) {
    SP_LOG(kLogError, "Invalid address family %d", results->ai_family);
    return kSpApiLookupFailed;
  }
  address->kind = found->kind;
  address->address = found->address;
  return 0;
}

}  // namespace orvik::spotify

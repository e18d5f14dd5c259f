/*
 * Checks on UDP sockets what KeepOnlySearches lets through: datagrams that begin as a search, come
 * in by the wanted interface and are not from an unheard address. A pair of Loopback sockets plays
 * renderer and peer; the filter goes on the renderer's once both are bound, then the peer sends
 * and the test looks at what became readable. A datagram that should pass is given up to 5 s,
 * while a drop is shown by 200 ms of silence or by a later search arriving first.
 */
#include "sources/upnp/search_filter.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <span>
#include <string>
#include <vector>

#include "utility/unique_fd.h"

namespace orvik::upnp {
namespace {

constexpr char kSearch[] =
    "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\nMX: 1\r\nST: "
    "ssdp:all\r\n\r\n";

// Bound to the loopback address of `family` on a port of its own.
struct Loopback {
  // Failure is left in `bound`, since googletest's fatal assertions cannot be used in a
  // constructor; the tests check it before anything else.
  explicit Loopback(int family) : family(family), socket(::socket(family, SOCK_DGRAM, 0)) {
    if (family == AF_INET) {
      auto& address = reinterpret_cast<sockaddr_in&>(local);
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      size = sizeof(address);
    } else {
      auto& address = reinterpret_cast<sockaddr_in6&>(local);
      address.sin6_family = AF_INET6;
      address.sin6_addr = in6addr_loopback;
      size = sizeof(address);
    }
    // The port is still zero, so the kernel picks one. getsockname writes it back into `local`,
    // where SendTo finds it; without that, datagrams would be sent to port 0.
    bound = socket && bind(socket.get(), reinterpret_cast<sockaddr*>(&local), size) == 0 &&
            getsockname(socket.get(), reinterpret_cast<sockaddr*>(&local), &size) == 0;
  }

  void SendTo(const Loopback& to, std::string_view datagram) const {
    // An empty datagram is a valid one: sendto returns 0 for it, which matches its size.
    ASSERT_EQ(sendto(socket.get(), datagram.data(), datagram.size(), 0,
                     reinterpret_cast<const sockaddr*>(&to.local), to.size),
              static_cast<ssize_t>(datagram.size()));
  }

  int family;
  UniqueFd socket;
  sockaddr_storage local{};
  socklen_t size = 0;
  bool bound = false;
};

std::string Received(const Loopback& at) {
  pollfd ready{.fd = at.socket.get(), .events = POLLIN, .revents = 0};
  // The bracketed texts equal no datagram sent here, so a failed comparison tells a timeout from a
  // read error.
  if (poll(&ready, 1, 5000) != 1) return "(nothing)";
  std::array<char, 2048> datagram{};
  const ssize_t size = recv(at.socket.get(), datagram.data(), datagram.size(), MSG_DONTWAIT);
  return size < 0 ? "(error)" : std::string(datagram.data(), size);
}

TEST(SearchFilter, OnlySearchesReachTheSocketOverIpv4AndIpv6) {
  // The near misses change the first letter of the method, its last, or what follows it, so a
  // check of just part of the word would let one of them in.
  const std::string_view kDropped[] = {
      "NOTIFY * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nNT: upnp:rootdevice\r\nNTS: ssdp:alive\r\n\r\n",
      "HTTP/1.1 200 OK\r\nST: upnp:rootdevice\r\nUSN: uuid:1::upnp:rootdevice\r\n\r\n",
      "M-SEARCH",  // the start of a search, cut short
      "M-SEARCHX * HTTP/1.1\r\n\r\n",
      "M-SEARCX * HTTP/1.1\r\n\r\n",
      "X-SEARCH * HTTP/1.1\r\n\r\n",
      "\x01",
      "",
  };
  for (const int family : {AF_INET, AF_INET6}) {
    SCOPED_TRACE(family == AF_INET ? "IPv4" : "IPv6");
    const Loopback renderer(family);
    const Loopback peer(family);
    ASSERT_TRUE(renderer.bound && peer.bound) << strerror(errno);
    ASSERT_TRUE(KeepOnlySearches(renderer.socket.get())) << strerror(errno);

    for (const std::string_view datagram : kDropped) peer.SendTo(renderer, datagram);
    peer.SendTo(renderer, kSearch);
    // Loopback keeps the order, so whatever came before the search has been dropped by now.
    EXPECT_EQ(Received(renderer), kSearch);
    std::array<char, 1> more{};
    // With the search taken out, nothing else may be waiting; MSG_DONTWAIT makes an empty queue an
    // immediate -1.
    EXPECT_EQ(recv(renderer.socket.get(), more.data(), more.size(), MSG_DONTWAIT), -1);
  }
}

TEST(SearchFilter, KeptToAnInterfaceASearchFromAnotherIsDropped) {
  const unsigned loopback = if_nametoindex("lo");
  ASSERT_NE(loopback, 0u);
  // The first index merely has to differ from that of the loopback, by which the search arrives.
  for (const unsigned interface : {loopback + 1, loopback}) {
    SCOPED_TRACE(interface == loopback ? "kept to loopback" : "kept to another interface");
    const Loopback renderer(AF_INET);
    const Loopback peer(AF_INET);
    ASSERT_TRUE(renderer.bound && peer.bound) << strerror(errno);
    ASSERT_TRUE(KeepOnlySearches(renderer.socket.get(), interface)) << strerror(errno);

    peer.SendTo(renderer, kSearch);
    pollfd ready{.fd = renderer.socket.get(), .events = POLLIN, .revents = 0};
    // An arrival ends the poll early, but a drop takes the whole wait, hence the shorter one.
    EXPECT_EQ(poll(&ready, 1, interface == loopback ? 5000 : 200), interface == loopback ? 1 : 0);
  }
}

TEST(SearchFilter, WhatComesFromAnUnheardAddressIsDroppedOverIpv4AndIpv6) {
  for (const int family : {AF_INET, AF_INET6}) {
    SCOPED_TRACE(family == AF_INET ? "IPv4" : "IPv6");
    const Loopback renderer(family);
    const Loopback peer(family);
    ASSERT_TRUE(renderer.bound && peer.bound) << strerror(errno);
    const auto own = *AnswerBudget::AddressOf(reinterpret_cast<const sockaddr*>(&peer.local));
    // Another address that differs in its last byte, or (over IPv6) in its first word, whose test then jumps
    // past all the others.
    for (const std::size_t differing : {std::size_t{15}, std::size_t{0}}) {
      // An IPv4 address is held in its IPv6-mapped form, with its own four bytes last, so a change
      // in the first 12 would no longer name an IPv4 host.
      if (family == AF_INET && differing < 12) continue;
      SCOPED_TRACE(differing);
      auto other = own;
      other[differing] ^= 1;
      // The peer's own address comes second, so the filter has to go on past one that does not
      // match.
      const AnswerBudget::Address unheard[] = {other, own};
      ASSERT_TRUE(KeepOnlySearches(renderer.socket.get(), 0, unheard)) << strerror(errno);
      peer.SendTo(renderer, kSearch);
      pollfd ready{.fd = renderer.socket.get(), .events = POLLIN, .revents = 0};
      EXPECT_EQ(poll(&ready, 1, 200), 0);

      // The list is now `other` alone. The same peer is heard again, which shows both that the new
      // filter took the place of the old and that a near address does not match.
      ASSERT_TRUE(KeepOnlySearches(renderer.socket.get(), 0, std::span(unheard, 1))) << strerror(errno);
      peer.SendTo(renderer, kSearch);
      EXPECT_EQ(Received(renderer), kSearch);
    }
  }
}

TEST(SearchFilter, MoreUnheardAddressesThanItsJumpsReachAreRefused) {
  const Loopback renderer(AF_INET6);
  ASSERT_TRUE(renderer.bound) << strerror(errno);
  std::vector<AnswerBudget::Address> unheard(kMostUnheard + 1);
  for (std::size_t at = 0; at < unheard.size(); ++at) unheard[at][0] = static_cast<uint8_t>(at + 1);
  // The longest list allowed has to be accepted, so that the refusal below marks the exact limit.
  EXPECT_TRUE(KeepOnlySearches(renderer.socket.get(), 0, std::span(unheard).first(kMostUnheard)));
  // Cleared so that EINVAL can be put down to the refused call and not to an earlier one.
  errno = 0;
  EXPECT_FALSE(KeepOnlySearches(renderer.socket.get(), 0, unheard));
  EXPECT_EQ(errno, EINVAL);
}

}  // namespace
}  // namespace orvik::upnp

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <string>
#include <vector>

#include "airplay/ptp/source_filter.h"
#include "utility/unique_fd.h"

namespace airplay::ptp {
namespace {

// A dual-stack socket on loopback, as the PTP sockets are on their interface.
class Receiver {
 public:
  Receiver() : socket_(::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)) {
    const int no = 0;
    setsockopt(socket_.get(), IPPROTO_IPV6, IPV6_V6ONLY, &no, sizeof no);
    sockaddr_in6 any{.sin6_family = AF_INET6};
    EXPECT_EQ(bind(socket_.get(), reinterpret_cast<const sockaddr*>(&any), sizeof any), 0);
    socklen_t length = sizeof any;
    getsockname(socket_.get(), reinterpret_cast<sockaddr*>(&any), &length);
    port_ = ntohs(any.sin6_port);
  }

  int fd() const { return socket_.get(); }

  // Whether a datagram sent from `source` to this socket's port arrives.
  bool Receives(const std::string& source) const {
    const bool isIPv6 = source.find(':') != std::string::npos;
    const orvik::UniqueFd sender(::socket(isIPv6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    const Address from(source, 0), to(isIPv6 ? "::1" : "127.0.0.1", port_);
    EXPECT_EQ(bind(sender.get(), from.get(), from.size), 0) << source;
    EXPECT_EQ(sendto(sender.get(), "ptp", 3, 0, to.get(), to.size), 3) << source;
    // Loopback delivers before sendto returns, so a datagram that is not queued now never will be.
    char byte;
    return recv(socket_.get(), &byte, sizeof byte, 0) > 0;
  }

 private:
  struct Address {
    Address(const std::string& text, uint16_t port) {
      if (text.find(':') != std::string::npos) {
        storage.v6 = {.sin6_family = AF_INET6, .sin6_port = htons(port)};
        inet_pton(AF_INET6, text.c_str(), &storage.v6.sin6_addr);
        size = sizeof storage.v6;
      } else {
        storage.v4 = {.sin_family = AF_INET, .sin_port = htons(port)};
        inet_pton(AF_INET, text.c_str(), &storage.v4.sin_addr);
        size = sizeof storage.v4;
      }
    }
    const sockaddr* get() const { return &storage.any; }

    union {
      sockaddr any;
      sockaddr_in v4;
      sockaddr_in6 v6;
    } storage{};
    socklen_t size;
  };

  orvik::UniqueFd socket_;
  uint16_t port_ = 0;
};

std::vector<LinkLayerAddress> Addresses(std::initializer_list<const char*> texts) {
  std::vector<LinkLayerAddress> addresses;
  for (const char* text : texts) addresses.push_back(*LinkLayerAddress::Parse(text));
  return addresses;
}

TEST(SourceFilter, TheKernelKeepsOnlyDatagramsFromAdmittedAddressesOfEitherFamily) {
  const struct {
    std::vector<LinkLayerAddress> admitted;
    std::vector<std::string> received, dropped;
  } cases[] = {
      {{}, {}, {"127.0.0.2", "::1"}},
      {Addresses({"127.0.0.2"}), {"127.0.0.2"}, {"127.0.0.3", "::1"}},
      {Addresses({"::1", "127.0.0.3"}), {"::1", "127.0.0.3"}, {"127.0.0.2", "127.0.0.4"}},
      {Addresses({"127.0.0.5", "127.0.0.4", "127.0.0.4"}), {"127.0.0.4", "127.0.0.5"}, {"127.0.0.6"}},
      // Addresses that differ in the last word, or only in the first, are told apart.
      {Addresses({"fe80::1", "::2", "::1", "127.0.0.2"}), {"::1", "127.0.0.2"}, {"127.0.0.1"}},
      // A sender may write an IPv4 peer in its mapped form; its datagrams still come as IPv4.
      {Addresses({"::ffff:127.0.0.2"}), {"127.0.0.2"}, {"127.0.0.3", "::1"}},
  };
  for (const auto& [admitted, received, dropped] : cases) {
    const Receiver receiver;
    ASSERT_TRUE(AdmitOnlyFrom(receiver.fd(), admitted));
    for (const std::string& source : received) EXPECT_TRUE(receiver.Receives(source)) << source;
    for (const std::string& source : dropped) EXPECT_FALSE(receiver.Receives(source)) << source;
  }
}

TEST(SourceFilter, PastTheBoundEveryDatagramIsLetThroughAndTheFilterCanBeNarrowedAgain) {
  std::vector<LinkLayerAddress> many;
  for (size_t host = 0; host <= kMaxFilteredSources; ++host) {
    many.push_back(*LinkLayerAddress::Parse("10.1.0." + std::to_string(host)));
  }
  const Receiver receiver;
  ASSERT_TRUE(AdmitOnlyFrom(receiver.fd(), Addresses({"127.0.0.2"})));
  ASSERT_TRUE(AdmitOnlyFrom(receiver.fd(), many));
  EXPECT_TRUE(receiver.Receives("127.0.0.3"));

  many.erase(many.begin() + kMaxFilteredSources - 1, many.end());
  many.push_back(*LinkLayerAddress::Parse("::1"));
  ASSERT_TRUE(AdmitOnlyFrom(receiver.fd(), many));
  EXPECT_TRUE(receiver.Receives("::1"));
  EXPECT_FALSE(receiver.Receives("127.0.0.3"));
}

// Every instance admits its peers, and the instances of one group share most of them.
TEST(SourceFilter, AnAddressAdmittedManyTimesCountsOnceTowardsTheBound) {
  std::vector<LinkLayerAddress> shared;
  for (size_t instance = 0; instance <= kMaxFilteredSources; ++instance) {
    for (const char* peer : {"127.0.0.2", "::1"}) shared.push_back(*LinkLayerAddress::Parse(peer));
  }
  const Receiver receiver;
  ASSERT_TRUE(AdmitOnlyFrom(receiver.fd(), shared));
  EXPECT_TRUE(receiver.Receives("127.0.0.2"));
  EXPECT_TRUE(receiver.Receives("::1"));
  EXPECT_FALSE(receiver.Receives("127.0.0.3"));
}

}  // namespace
}  // namespace airplay::ptp

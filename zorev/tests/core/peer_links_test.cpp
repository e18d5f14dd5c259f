/*
 * Checks how PeerLinks rations connections and the bytes of unfinished messages, for one peer and
 * for all together. take() grants a Slot that keeps its place until it is destroyed, and hold()
 * states how much that slot's link holds now. Slots from one PeerLinks draw on shared counts, so
 * the order of holds and releases decides what the next call may get.
 */
#include <gtest/gtest.h>

#include <vector>

#include "zorev/clientcomm/peer_links.h"

namespace quarn::test {
namespace {

PeerLinks::Address ipv4(std::uint8_t last) {
  return {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 10, 77, 0, last};
}
// The first eight bytes are the /64, set by network; host changes just the last byte, so addresses
// with the same network count as one peer.
PeerLinks::Address ipv6(std::uint8_t network, std::uint8_t host) {
  return {0xfd, 0x77, 0, 0, 0, 0, 0, network, 0x12, 0x34, 0, 0, 0, 0, 0, host};
}

// Takes slots until refused; returns them.
std::vector<PeerLinks::Slot> fill(PeerLinks& links, const std::vector<PeerLinks::Address>& addresses) {
  std::vector<PeerLinks::Slot> slots;
  for (bool taken = true; taken;) {
    taken = false;
    // A refused address does not end the pass: filling stops after a whole pass grants nothing, so
    // one full peer cannot hide room left for another.
    for (const auto& address : addresses) {
      if (auto slot = links.take(address)) {
        slots.push_back(std::move(*slot));
        taken = true;
      }
    }
  }
  return slots;
}

TEST(PeerLinks, BoundsEachPeerAndAllTogether) {
  struct Case {
    const char* what;
    std::vector<PeerLinks::Address> addresses;
    std::size_t granted;
  };
  std::vector<PeerLinks::Address> many;
  for (std::uint8_t host = 1; host <= 20; ++host) many.push_back(ipv4(host));
  const Case cases[] = {
      {"one IPv4 host", {ipv4(1)}, PeerLinks::kLinksPerPeer},
      {"two IPv4 hosts", {ipv4(1), ipv4(2)}, 2 * PeerLinks::kLinksPerPeer},
      {"one host's IPv6 addresses in a /64", {ipv6(1, 1), ipv6(1, 2), ipv6(1, 3)}, PeerLinks::kLinksPerPeer},
      {"two /64s", {ipv6(1, 1), ipv6(2, 1)}, 2 * PeerLinks::kLinksPerPeer},
      {"more hosts than the server takes", many, PeerLinks::kLinks},
  };
  for (const Case& test : cases) {
    PeerLinks links;
    EXPECT_EQ(fill(links, test.addresses).size(), test.granted) << test.what;
  }
}

TEST(PeerLinks, AClosedLinkFreesItsPlace) {
  PeerLinks links;
  auto slots = fill(links, {ipv4(1)});
  EXPECT_FALSE(links.take(ipv4(1)));
  slots.pop_back();
  EXPECT_EQ(links.open(), PeerLinks::kLinksPerPeer - 1);
  // The slot granted here is a temporary and gives its place back at once, so clear() below leaves
  // none open.
  EXPECT_TRUE(links.take(ipv4(1)));
  slots.clear();
  EXPECT_EQ(links.open(), 0u);
}

TEST(PeerLinks, BoundsWhatMessagesInProgressHold) {
  constexpr std::uint64_t kPeer = PeerLinks::kHeldPerPeer;
  constexpr std::uint64_t kSmall = PeerLinks::kSmallMessage;
  PeerLinks links;
  auto first = *links.take(ipv4(1));
  auto second = *links.take(ipv4(1));
  EXPECT_TRUE(first.hold(kPeer - 10));
  EXPECT_TRUE(second.hold(10));
  // hold() replaces the slot's earlier amount rather than adding to it: kPeer - 10 plus 11 is
  // kPeer + 1.
  EXPECT_FALSE(second.hold(11)) << "past what one peer may hold";
  EXPECT_TRUE(second.hold(10)) << "a refusal changed nothing";
  EXPECT_TRUE(first.hold(0)) << "its message ended";
  EXPECT_TRUE(second.hold(kPeer));

  // Other peers are not held back by it, until large messages in all pass the bound of them together.
  constexpr std::uint64_t kRest = PeerLinks::kHeldLarge - kPeer;
  auto other = *links.take(ipv4(2));
  EXPECT_TRUE(other.hold(kRest));
  auto third = *links.take(ipv4(3));
  // The sums fit if a link's first kSmall bytes do not count towards kHeldLarge: kPeer - kSmall,
  // kRest - kSmall and 2 * kSmall make exactly kHeldLarge.
  EXPECT_TRUE(third.hold(3 * kSmall)) << "up to the bound of all";
  EXPECT_FALSE(third.hold(3 * kSmall + 1));
  auto fourth = *links.take(ipv4(4));
  EXPECT_TRUE(fourth.hold(kSmall)) << "a command is never refused for others' large messages";
  EXPECT_FALSE(fourth.hold(kSmall + 1));
  { const PeerLinks::Slot closed = std::move(second); }
  EXPECT_TRUE(fourth.hold(kPeer)) << "a closed link's message no longer counts";
  { const PeerLinks::Slot gone = std::move(other); }
  EXPECT_TRUE(first.hold(kRest)) << "nor in all links'";
}

TEST(PeerLinks, ASlotMayOutliveItsServer) {
  std::optional<PeerLinks::Slot> slot;
  {
    PeerLinks links;
    // The slot leaves the block that destroys links, so its release must not depend on that
    // object.
    slot = links.take(ipv4(1));
    EXPECT_TRUE(slot->hold(100));
  }
  slot.reset();  // no use after free under the sanitizers
}

}  // namespace
}  // namespace quarn::test

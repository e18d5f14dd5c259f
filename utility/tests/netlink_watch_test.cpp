#include "utility/netlink_watch.h"

#include <gtest/gtest.h>
#include <linux/rtnetlink.h>

#include <cstring>
#include <initializer_list>
#include <vector>

namespace orvik {
namespace {

struct Message {
  uint16_t type;
  uint32_t length;
};

std::vector<uint8_t> Datagram(std::initializer_list<Message> messages) {
  std::vector<uint8_t> bytes;
  for (const Message& message : messages) {
    const nlmsghdr header{.nlmsg_len = message.length, .nlmsg_type = message.type};
    const size_t start = bytes.size();
    bytes.resize(start + NLMSG_ALIGN(message.length));
    std::memcpy(&bytes[start], &header, sizeof(header));
  }
  return bytes;
}

TEST(NetlinkWatch, FindsAChangeBehindOtherMessages) {
  for (const uint16_t type : {RTM_NEWLINK, RTM_DELLINK, RTM_NEWADDR, RTM_DELADDR}) {
    EXPECT_TRUE(ReportsNetworkChange(Datagram({{RTM_NEWROUTE, 21}, {type, 1468}}))) << type;
  }
}

TEST(NetlinkWatch, IgnoresOtherAndMalformedMessages) {
  EXPECT_FALSE(ReportsNetworkChange(Datagram({{RTM_NEWROUTE, 32}})));
  EXPECT_FALSE(ReportsNetworkChange(Datagram({{NLMSG_DONE, 20}, {RTM_NEWLINK, 32}})));
  EXPECT_FALSE(ReportsNetworkChange(std::span<const uint8_t>(Datagram({{RTM_NEWLINK, 32}})).first(31)));
  EXPECT_FALSE(ReportsNetworkChange(std::vector<uint8_t>(32)));
}

}  // namespace
}  // namespace orvik

/*
 * Subscribes a non-blocking routing socket to link and IPv4 address news and boils whatever is
 * queued down to one verdict. Drain reads datagrams until none is left and hands them to
 * ReportsNetworkChange, which walks the messages inside until one matters.
 */
#include "utility/netlink_watch.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace orvik {
namespace {

// Link messages run to about 1.5 KiB. One that is cut off all the same counts as a change.
constexpr size_t kDatagramSize = 8192;

bool IsChange(uint16_t type) {
  return type == RTM_NEWLINK || type == RTM_DELLINK || type == RTM_NEWADDR || type == RTM_DELADDR;
}

}  // namespace

std::optional<NetlinkWatch> NetlinkWatch::Open() {
  UniqueFd routing(socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE));
  if (!routing) return std::nullopt;
  const sockaddr_nl address{.nl_family = AF_NETLINK, .nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR};
  if (bind(routing.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    return std::nullopt;
  }
  return NetlinkWatch(std::move(routing));
}

NetlinkWatch::Result NetlinkWatch::Drain() {
  std::array<uint8_t, kDatagramSize> datagram;
  bool changed = false;
  for (;;) {
    // With MSG_TRUNC recv returns the datagram's full length even when the buffer is shorter: 9000
    // bytes exceed 8192, so they count as a change unparsed, and first(size) is never asked for
    // more than the array holds.
    const ssize_t received = recv(socket_.get(), datagram.data(), datagram.size(), MSG_TRUNC);
    if (received >= 0) {
      const auto size = static_cast<size_t>(received);
      changed = changed || size > datagram.size() || ReportsNetworkChange(std::span(datagram).first(size));
    } else if (errno == ENOBUFS) {
      changed = true;
    } else if (errno == EAGAIN) {
      return changed ? Result::kChanged : Result::kQuiet;
    } else if (errno != EINTR) {
      return Result::kFailed;
    }
  }
}

bool ReportsNetworkChange(std::span<const uint8_t> datagram) {
  while (datagram.size() >= sizeof(nlmsghdr)) {
    nlmsghdr header;
    std::memcpy(&header, datagram.data(), sizeof(header));
    // A length below the header's own size could stall the walk, and one past the end would lead
    // it outside the datagram.
    if (header.nlmsg_len < sizeof(header) || header.nlmsg_len > datagram.size()) break;
    if (header.nlmsg_type == NLMSG_DONE) break;
    if (IsChange(header.nlmsg_type)) return true;
    // Messages start on 4-byte boundaries, so a length of 29 advances by 32, capped at what is
    // left because the last message may lack its padding.
    datagram = datagram.subspan(std::min<size_t>(NLMSG_ALIGN(header.nlmsg_len), datagram.size()));
  }
  return false;
}

}  // namespace orvik

#include "airplay/ptp/net_if.h"

#include <linux/ethtool.h>
#include <poll.h>

#include "airplay/ptp/interface_request.h"
#include "airplay/ptp/log.h"
#include "airplay/ptp/source_filter.h"
#include "airplay/support/base/ticks.h"

namespace airplay::ptp {
namespace {

constexpr int kMinReceiveBuffer = 102'400;
constexpr timeval kSendTimeout = {.tv_sec = 120};
constexpr uint32_t kKnownSpeedsMbps[] = {100, 1000, 2500, 10000};

template <typename Value>
bool SetOption(int socket, int level, int option, const Value& value) {
  return setsockopt(socket, level, option, &value, sizeof value) == 0;
}

orvik::UniqueFd OpenDualStack(const char* role) {
  orvik::UniqueFd fd(socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (fd && SetOption(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, 0)) return fd;
  PTP_LOG(ERROR, "failed to open %s socket: %#m", role, errno);
  return {};
}

}  // namespace

std::unique_ptr<NetIf> NetIf::Create(const std::string& interfaceName) {
  std::unique_ptr<NetIf> netIf(new NetIf(interfaceName));
  return netIf->Open() ? std::move(netIf) : nullptr;
}

bool NetIf::Open() {
  generalSocket_ = OpenDualStack("general");
  if (generalSocket_) eventSocket_ = OpenDualStack("event");
  if (!eventSocket_) return false;
  PTP_LOG(VERBOSE, "createInterface  net_iface_l->netif->_eventSocket: %d", eventSocket_.get());
  if (!IdentifyInterface() || !SetUpSocket(eventSocket_.get(), kEventPort, "event") ||
      !SetUpSocket(generalSocket_.get(), kGeneralPort, "general")) {
    return false;
  }
  if (!SetOption(eventSocket_.get(), SOL_SOCKET, SO_SNDTIMEO, kSendTimeout)) {
    PTP_LOG(ERROR, "Failed to increase event socket receive buffer\n");
  }
  SetOption(eventSocket_.get(), IPPROTO_IP, IP_PKTINFO, 1);
  timestamping_.emplace(eventSocket_.get(), interfaceName_);
  AdmitOnlyFrom({});
  return true;
}

bool NetIf::IdentifyInterface() {
  ifreq request = InterfaceRequest(interfaceName_);
  PTP_LOG(VERBOSE, "device.ifr_name: %s", request.ifr_name);
  if (ioctl(eventSocket_.get(), SIOCGIFHWADDR, &request) != 0) {
    PTP_LOG(ERROR, "Failed to get interface address: %#m", errno);
    return false;
  }
  const ByteView hardware = AsBytes({request.ifr_hwaddr.sa_data, sizeof request.ifr_hwaddr.sa_data});
  PTP_LOG(VERBOSE, "%s", orvik::ToHex(hardware, orvik::HexCase::kLower, ":"));
  std::ranges::copy(hardware.first(localAddress_.size()), localAddress_.begin());

  if (ioctl(eventSocket_.get(), SIOCGIFINDEX, &request) != 0) {
    PTP_LOG(ERROR, "Failed to get interface index: %#m", errno);
    return false;
  }
  interfaceIndex_ = request.ifr_ifindex;
  PTP_LOG(VERBOSE, "NetworkInterface::initialize():  ifindex: %d", interfaceIndex_);
  return true;
}

bool NetIf::SetUpSocket(int socket, uint16_t port, const char* role) const {
  if (!SetOption(socket, SOL_SOCKET, SO_REUSEADDR, 1)) PTP_LOG(WARNING, "Failed to set socket reuse\n");
  SetOption(socket, SOL_SOCKET, SO_BINDTODEVICE, InterfaceRequest(interfaceName_).ifr_name);

  const sockaddr_in6 any{.sin6_family = AF_INET6, .sin6_port = htons(port)};
  if (bind(socket, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) {
    PTP_LOG(ERROR, "Call to bind() for netif->_%sSocket failed %#m", role, errno);
    return false;
  }

  int size = 0;
  socklen_t length = sizeof size;
  getsockopt(socket, SOL_SOCKET, SO_RCVBUF, &size, &length);
  if (size < kMinReceiveBuffer && !SetOption(socket, SOL_SOCKET, SO_RCVBUF, kMinReceiveBuffer)) {
    PTP_LOG(ERROR, "Failed to increase %s socket receive buffer\n", role);
  }
  return true;
}

void NetIf::AdmitOnlyFrom(std::span<const LinkLayerAddress> sources) {
  for (const auto& [socket, role] :
       {std::pair{eventSocket_.get(), "event"}, {generalSocket_.get(), "general"}}) {
    if (!ptp::AdmitOnlyFrom(socket, sources))
      PTP_LOG(ERROR, "Failed to filter the %s socket: %#m", role, errno);
  }
  PTP_LOG(VERBOSE, "Datagrams are taken from %zu addresses", sources.size());
}

LocalTime NetIf::Now() const { return LocalTime(UpTicks()); }

std::optional<uint32_t> NetIf::GetLinkSpeed() const {
  ethtool_cmd settings{.cmd = ETHTOOL_GSET};
  if (!InterfaceControl(generalSocket_.get(), interfaceName_, SIOCETHTOOL, settings)) {
    PTP_LOG(ERROR, "SIOCETHTOOL failed, unable to detect link speed (error = %#m)", errno);
    return std::nullopt;
  }
  const uint32_t megabits = ethtool_cmd_speed(&settings);
  if (std::ranges::count(kKnownSpeedsMbps, megabits) == 0) {
    PTP_LOG(ERROR, "Unknown or invalid speed!");
    return std::nullopt;
  }
  PTP_LOG(STATUS, "Link Speed: %d kb/sec", megabits * 1000);
  return megabits * 1000;
}

std::optional<LocalTime> NetIf::Send(const LinkLayerAddress& destination, ByteView message) {
  const bool isEvent = IsEventMessage(message[0]);
  const sockaddr_in6 address = destination.ToSocketAddress(UdpPortOf(message), interfaceIndex_);
  const std::lock_guard lock(sendMutex_);
  const LocalTime beforeSend = Now();
  // Without waiting: a peer that has gone can fill the buffer, and a late message is of no use.
  if (sendto((isEvent ? eventSocket_ : generalSocket_).get(), message.data(), message.size(), MSG_DONTWAIT,
             reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0) {
    const int error = errno;
    PTP_LOG(ERROR, "Failed to send to ip '%s': %#m", destination.String(), error);
    return std::nullopt;
  }
  return isEvent ? timestamping_->AwaitTransmitTime().value_or(beforeSend) : beforeSend;
}

NetResult NetIf::Receive(Datagram& datagram) {
  std::array<pollfd, 3> watched{
      {{stop_.fd(), POLLIN, 0}, {eventSocket_.get(), POLLIN, 0}, {generalSocket_.get(), POLLIN, 0}}};
  const auto& [stop, event, general] = watched;
  if (poll(watched.data(), watched.size(), -1) < 0) {
    const bool interrupted = errno == EINTR, again = errno == EAGAIN;
    PTP_LOG(ERROR, interrupted ? "select() recv signal" : again ? "select() recv EAGAIN" : "select() failed");
    return interrupted || again ? nNetFail : eNetFatal;
  }
  if (stop.revents) return eNetFatal;
  if (event.revents & POLLERR) {
    // The mutex lets a sender take its own timestamp first.
    const std::lock_guard lock(sendMutex_);
    timestamping_->DiscardTransmitTimes();
  }
  if (event.revents & POLLIN) return Read(event.fd, datagram);
  return general.revents ? Read(general.fd, datagram) : nNetFail;
}

NetResult NetIf::Read(int socket, Datagram& datagram) const {
  sockaddr_in6 source{};
  alignas(cmsghdr) std::array<uint8_t, 256> control;
  iovec data{datagram.buffer.data(), datagram.buffer.size()};
  msghdr message{&source, sizeof source, &data, 1, control.data(), control.size(), 0};
  const ssize_t length = recvmsg(socket, &message, MSG_DONTWAIT);
  if (length < 0) {
    const int error = errno;
    if (error == ENOMSG) PTP_LOG(ERROR, "Got ENOMSG: %s:%d", __FILE__, __LINE__);
    if (error == ENOMSG || error == EAGAIN) return nNetFail;
    PTP_LOG(ERROR, "recvmsg() failed: %#m", error);
    return eNetFatal;
  }

  datagram.length = length;
  datagram.source = source;
  datagram.ingress = Now();
  if (length > 0 && IsEventMessage(datagram.buffer[0])) {
    datagram.ingress = timestamping_->ExtractTimestamp(message).value_or(datagram.ingress);
  }
  return eNetSucceed;
}

}  // namespace airplay::ptp

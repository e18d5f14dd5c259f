#pragma once

#include <memory>
#include <mutex>

#include "airplay/ptp/port_link.h"
#include "airplay/ptp/timestamping.h"
#include "utility/stop_event.h"

namespace airplay::ptp {

enum NetResult { nNetFail, eNetFatal, eNetSucceed };

// The two dual-stack sockets on UDP ports 319 and 320 of one interface. Any thread may send; one receives.
class NetIf final : public PortNetwork {
 public:
  struct Datagram {
    ByteView bytes() const { return ByteView(buffer).first(length); }

    MessageBuffer buffer;
    size_t length;
    sockaddr_in6 source;
    LocalTime ingress;
  };

  // Null, with the reason logged, when the sockets cannot be opened or bound.
  static std::unique_ptr<NetIf> Create(const std::string& interfaceName);

  LocalTime Now() const override;
  MacAddress GetMacAddress() const override { return localAddress_; }
  std::optional<uint32_t> GetLinkSpeed() const override;
  std::optional<LocalTime> Send(const LinkLayerAddress& destination, ByteView message) override;

  // Waits for one datagram. nNetFail means that there was none after all, eNetFatal that none will ever come.
  NetResult Receive(Datagram& datagram);
  // Makes Receive give eNetFatal.
  void Shutdown() { stop_.Signal(); }
  // From now on the kernel keeps only datagrams from these addresses, so that no other host's traffic can
  // take the place of the peers' in the sockets' queues. The port would drop the others anyway.
  void AdmitOnlyFrom(std::span<const LinkLayerAddress> sources);

 private:
  explicit NetIf(std::string interfaceName) : interfaceName_(std::move(interfaceName)) {}
  bool Open();
  bool IdentifyInterface();
  bool SetUpSocket(int socket, uint16_t port, const char* role) const;
  NetResult Read(int socket, Datagram& datagram) const;

  const std::string interfaceName_;
  MacAddress localAddress_{};
  unsigned interfaceIndex_ = 0;
  orvik::UniqueFd eventSocket_;
  orvik::UniqueFd generalSocket_;
  orvik::StopEvent stop_;
  std::mutex sendMutex_;  // keeps a send together with its timestamp
  std::optional<Timestamping> timestamping_;
};

}  // namespace airplay::ptp

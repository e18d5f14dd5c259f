#pragma once

#include <thread>

#include "airplay/ptp/net_if.h"

namespace airplay::ptp {

// The sockets and the receive thread that all instances of the process share, since ports 319 and 320 exist
// only once. Every datagram goes to every listener.
class NetworkAccessContext {
 public:
  // Called on the receive thread; null when the network has failed for good.
  class Listener {
   public:
    virtual void OnDatagram(const NetIf::Datagram* datagram) = 0;

   protected:
    ~Listener() = default;
  };

  // The one that exists, whatever its interface, or else a new one. Null when the sockets cannot be had.
  static std::shared_ptr<NetworkAccessContext> Acquire(const std::string& interfaceName);

  explicit NetworkAccessContext(std::unique_ptr<NetIf> networkInterface);
  ~NetworkAccessContext();

  PortNetwork& network() { return *networkInterface_; }

  void AddListener(Listener& listener);
  // Waits for a call in progress, so hold no lock that the listener takes.
  void RemoveListener(Listener& listener);

  // The peers of all instances: datagrams from other addresses are dropped before they are read. Each address
  // counts as often as it is admitted.
  void AdmitSource(const LinkLayerAddress& source);
  void DropSource(const LinkLayerAddress& source);

 private:
  void ReceiveUntilFatal();

  const std::unique_ptr<NetIf> networkInterface_;
  std::mutex listenersMutex_;
  std::vector<Listener*> listeners_;
  std::mutex sourcesMutex_;
  std::vector<LinkLayerAddress> sources_;  // guarded by sourcesMutex_
  std::thread selectThread_;
};

}  // namespace airplay::ptp

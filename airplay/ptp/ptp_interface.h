#pragma once

#include <condition_variable>

#include "airplay/ptp/network_access_context.h"
#include "airplay/ptp/network_port.h"

namespace airplay::ptp {

// One running instance of the stack: a port, fed by the shared receive thread and by a timer thread of its
// own. Any thread may call it.
class PTPInterface final : NetworkAccessContext::Listener {
 public:
  PTPInterface(std::shared_ptr<NetworkAccessContext> context, uint8_t priority1, uint8_t priority2);
  ~PTPInterface();

  // Never waits for the network.
  PtpTimeData Refresh() const { return snapshot_.Refresh(); }

  void AddPeer(const std::string& host);
  void RemovePeer(const std::string& host);

 private:
  void OnDatagram(const NetIf::Datagram* datagram) override;
  void RunTimers(const std::stop_token& stop);

  const std::shared_ptr<NetworkAccessContext> context_;
  TimeSnapshot snapshot_;
  std::mutex processingLock_;  // guards port_
  std::condition_variable_any timersChanged_;
  NetworkPort port_;
  std::jthread timerThread_;  // last, so that it ends first
};

}  // namespace airplay::ptp

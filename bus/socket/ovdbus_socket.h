#pragma once

#include <memory>
#include <string>

#include "bus/ovdbus.h"
#include "utility/data_duplex.h"
#include "utility/socket_source_server.h"

namespace orvik {

// Where a producer socket gets its PCM and leaves the player's clock.
class OVDBusSocketProducer {
 public:
  virtual ~OVDBusSocketProducer() = default;

  // On the streaming thread. Returns the number of samples written.
  virtual int GetSamples(const OVDBusGetSamplesRequest& request, MutableByteView buffer) = 0;
  // On the datagram thread.
  virtual void ClockReady() = 0;
  virtual void ClockUpdate(const OVDBusClockValue& clock_value) = 0;
};

// The source's end of a producer socket: PCM on the stream, clock and triggers on the datagram pair.
// If the datagram socket cannot be bound, PCM still flows.
class OVDBusSocket : public SocketSourceServer {
 public:
  OVDBusSocket(const std::string& uri, std::weak_ptr<OVDBusSocketProducer> producer);
  ~OVDBusSocket() override { Term(); }

  // False when the trigger is lost, as it is before the player has connected.
  bool Trigger(const OVDBusTriggerValue& value);

 private:
  class DataDuplexObserverType;

  void ObtainData(const DataMessagePCMRequest& request, MutableByteView buffer) override;

  const std::weak_ptr<OVDBusSocketProducer> producer_;
  const std::shared_ptr<DataDuplexObserverType> duplex_observer_;
  DataDuplex<DataMessagePayload> data_duplex_;
};

}  // namespace orvik

#include "bus/socket/ovdbus_socket.h"

#include "utility/sample.h"

namespace orvik {

class OVDBusSocket::DataDuplexObserverType : public DataDuplexObserver<DataMessagePayload> {
 public:
  explicit DataDuplexObserverType(std::weak_ptr<OVDBusSocketProducer> producer)
      : producer_(std::move(producer)) {}

  void NotifyData(DataDuplex<DataMessagePayload>& duplex) override {
    auto payload = duplex.ReadTimed(std::chrono::milliseconds(0));
    if (!OVK_EXPECT_AS(payload.has_value(), "payload != opt::nullopt")) return;
    const auto producer = producer_.lock();
    if (!producer) return;

    if (DataMessageNewClock(*payload).FromPayload()) {
      producer->ClockReady();
    } else if (DataMessageClockValue clock_value(*payload); clock_value.FromPayload()) {
      producer->ClockUpdate({clock_value.message.player_clock, clock_value.message.system_clock});
    }
  }

 private:
  const std::weak_ptr<OVDBusSocketProducer> producer_;
};

OVDBusSocket::OVDBusSocket(const std::string& uri, std::weak_ptr<OVDBusSocketProducer> producer)
    : SocketSourceServer(uri),
      producer_(std::move(producer)),
      duplex_observer_(std::make_shared<DataDuplexObserverType>(producer_)) {
  data_duplex_.SetObserver(duplex_observer_);
  const auto path = UnixUriPath(uri);
  if (!OVK_EXPECT_AS(path.has_value(), "path.substr(0, 7) == \"unix://\"")) return;
  OVK_EXPECT(data_duplex_.Init(std::string(*path).append(kSourceDatagramSuffix),
                               std::string(*path).append(kPlayerDatagramSuffix), StreamingThreadNiceInc));
}

bool OVDBusSocket::Trigger(const OVDBusTriggerValue& value) {
  DataMessagePayload payload;
  DataMessageTrigger(payload, {value.trigger_time_ns}).ToPayload();
  return OVK_EXPECT(data_duplex_.Write(payload));
}

void OVDBusSocket::ObtainData(const DataMessagePCMRequest& request, MutableByteView buffer) {
  const PCMRequest& wanted = request.message;
  uint32_t obtained_num_samples = 0;
  if (const auto producer = producer_.lock()) {
    obtained_num_samples = producer->GetSamples({.num_samples = wanted.num_samples,
                                                 .bits_per_sample = wanted.bits_per_sample,
                                                 .signed_sample = wanted.signed_sample,
                                                 .little_endian_sample = wanted.little_endian_sample,
                                                 .duration_ns = wanted.duration_ns,
                                                 .pts_ns = wanted.pts_ns,
                                                 .triggered = wanted.triggered},
                                                buffer);
  }
  if (obtained_num_samples == 0 || !OVK_EXPECT(obtained_num_samples == request.message.num_samples)) {
    Sample::WriteSilence(wanted.signed_sample, wanted.little_endian_sample, wanted.bits_per_sample,
                         wanted.num_samples, buffer);
  }
}

}  // namespace orvik

/*
 * Lets a test drive one port by hand, without threads or sockets. The port reads its time from
 * now, and its messages pile up in sent until TakeSent empties it. Delivery is left to the test,
 * which hands the bytes to another port's ProcessMessage.
 */
#pragma once

#include <utility>

#include "airplay/ptp/network_port.h"

namespace airplay::ptp {

// A port on a network whose time stands still until the test moves it, and which keeps what is sent.
class FakeHost final : public PortNetwork {
 public:
  struct Sent {
    LinkLayerAddress destination;
    Bytes bytes;
  };

  FakeHost(uint8_t number, uint8_t priority1, LocalTime start)
      : now(start),
        address(*LinkLayerAddress::Parse("10.0.0." + std::to_string(number))),
        mac{0x00, 0x11, 0x22, 0x33, 0x44, number},
        port(*this, snapshot, priority1, 248) {
    port.ProcessEvent(evInitializing);
  }

  LocalTime Now() const override { return now; }
  MacAddress GetMacAddress() const override { return mac; }
  std::optional<uint32_t> GetLinkSpeed() const override { return std::nullopt; }
  std::optional<LocalTime> Send(const LinkLayerAddress& destination, ByteView message) override {
    sent.push_back({destination, Bytes(message.begin(), message.end())});
    return now;
  }

  void Advance(Nanoseconds time) {
    const LocalTime end = now + time;
    // Asks afresh after each run, as a timer may set another one within the same span.
    for (auto next = port.NextTriggerTime(); next && *next <= end; next = port.NextTriggerTime()) {
      // A trigger time already past must not turn the clock back.
      now = std::max(now, *next);
      port.RunDueTimers();
    }
    now = end;
  }

  std::vector<Sent> TakeSent() { return std::exchange(sent, {}); }

  LocalTime now;
  const LinkLayerAddress address;
  const MacAddress mac;
  std::vector<Sent> sent;
  TimeSnapshot snapshot;
  // Follows sent and snapshot, so that both exist for as long as the port does.
  NetworkPort port;
};

}  // namespace airplay::ptp

#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "airplay/support/base/serial_queue.h"
#include "airplay/support/base/status.h"
#include "utility/dns_sd.h"

namespace airplay {

inline constexpr char kAirPlayBonjourServiceType[] = "_airplay._tcp.";
inline constexpr char kRAOPBonjourServiceType[] = "_raop._tcp.";

// Keeps a zone's two DNS-SD services registered and their TXT records current, retrying for as long as it
// takes. It works on the server's queue; its functions are for any thread.
class BonjourAdvertiser {
 public:
  // Fills in a service as it should be now. Type and port are set already. Runs on the queue.
  using Describer = std::function<OSStatus(orvik::dns_sd::Service&)>;

  BonjourAdvertiser(SerialQueueRef queue, Describer describeAirPlay, Describer describeRAOP);
  ~BonjourAdvertiser();

  // These two wait for the queue.
  void Start(int port);
  void Stop();

  // For a change of the TXT records.
  void Update();
  // For a change of name: withdraws the services, and registers them anew once peers have noticed.
  void Restart();

 private:
  struct Advertisement {
    const char* type;
    Describer describe;
    orvik::dns_sd::Registration registration;
  };

  void UpdateBonjour();
  void StopBonjour(const char* reason);
  void ScheduleRetry(OSStatus err);
  OSStatus Publish(Advertisement& advertisement);
  void HandleRegistration(Advertisement& advertisement, orvik::dns_sd::Error error, const std::string& name);

  const SerialQueueRef queue_;
  std::array<Advertisement, 2> advertisements_;
  std::optional<int> port_;  // While started.
  uint64_t startTicks_ = 0;  // Of the first attempt since the last retry; zero before it.
  QueueSource retryTimer_;
  QueueSource restartTimer_;
};

}  // namespace airplay

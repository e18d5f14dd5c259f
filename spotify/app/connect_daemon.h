#pragma once

#include <csignal>
#include <cstddef>
#include <vector>

#include "spotify/app/connect_component.h"
#include "spotify/app/device_identity.h"
#include "spotify/app/options.h"
#include "spotify/playback/audio/media_delivery.h"

namespace orvik::spotify {

// spotify-connectd: one loop on the main thread that runs the bus callbacks, pumps the client and decodes
// what the client has delivered. The client's wait for the network paces it.
class ConnectDaemon {
 public:
  // Joins the bus and reads the device's identity.
  ConnectDaemon();

  // Runs until `exit_signal` is set or something fails, shuts the client down, and returns the exit status.
  int Run(const Options& options, const volatile std::sig_atomic_t& exit_signal);

 private:
  int Start(const Options& options);
  kSpError StartClient(const Options& options, const std::string& unique_id);
  kSpError Loop(const Options& options, const volatile std::sig_atomic_t& exit_signal);

  BusSession bus_;
  AudioSink sink_{bus_.handle()};
  ConnectComponent component_{bus_, sink_};
  MediaDelivery media_delivery_{sink_, [this] { return component_.orvik_get_position(); }};
  DeviceIdentity identity_;
  std::vector<std::byte> client_memory_;
};

}  // namespace orvik::spotify

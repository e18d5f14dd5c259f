#pragma once

#include <optional>
#include <string_view>

namespace airplay {

// What the "Transport" header of an SDP-style SETUP asks for.
struct TransportRequest {
  std::optional<int> controlPort;
  std::optional<int> timingPort;
  std::optional<int> redundantAudio;
  bool usingScreen = false;
  bool useEvents = false;
};

// Nothing for a transport other than RTP over UDP, or for a number that cannot be read.
std::optional<TransportRequest> ParseTransportHeader(std::string_view value);

}  // namespace airplay

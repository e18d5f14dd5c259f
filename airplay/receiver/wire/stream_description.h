#pragma once

#include <cstdint>
#include <optional>

#include "airplay/receiver/wire/stream_parameters.h"
#include "airplay/support/base/status.h"
#include "airplay/support/value/value.h"

namespace airplay {

// An audio element of a SETUP request's "streams". It borrows from that request.
struct AudioStreamDescription {
  // How the sender wants to be told the ports.
  enum class PortStyle { kPlain, kStreamConnections, kStreamConnectionsWithRTP };

  StreamParameters parameters;  // All but the pool size.
  std::optional<uint64_t> connectionID;
  const Value* sharedKey = nullptr;
  int controlPort = 0;
  bool usingScreen = false;
  bool supportsDynamicStreamID = false;
  PortStyle portStyle = PortStyle::kPlain;
};

AirPlayStreamType GetStreamType(const Dictionary& stream);

// The elements of a request's "streams"; none when it has no such array.
std::span<const Value> GetStreams(DictionaryView request);

// A port of the sender's: `fallback` unless the entry holds one.
int GetSenderPort(const Dictionary& dictionary, const char* key, int fallback);

OSStatus ParseAudioStreamDescription(const Dictionary& stream, AudioStreamDescription& description);

}  // namespace airplay

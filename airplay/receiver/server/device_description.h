#pragma once

#include <cstdint>
#include <string>

#include "airplay/receiver/airplay_features.h"
#include "airplay/receiver/server/server.h"
#include "airplay/support/crypto/curve25519.h"
#include "utility/dns_sd.h"

// What a zone tells senders about itself, in its TXT records and in "/info". For any thread.

namespace airplay {

using AirPlayStatusFlags = uint32_t;

struct PairingIdentity {
  std::string identifier;
  PublicKey publicKey{};
};

uint64_t AirPlayGetDeviceID(const AirPlayReceiverServer& server);
std::string AirPlayGetDeviceName(AirPlayReceiverServer& server);
std::string AirPlayGetDeviceModel(AirPlayReceiverServer& server);
AirPlayFeatures AirPlayGetFeatures(const AirPlayReceiverServer& server);
inline AirPlayFeatures AirPlayGetRequiredSenderFeatures() { return {}; }
AirPlayStatusFlags AirPlayGetStatusFlags(AirPlayReceiverServer& server);

// The identity is created on first use.
OSStatus AirPlayCopyHomeKitPairingIdentity(AirPlayReceiverServer& server, PairingIdentity& identity);

// Fill in the name, interface and TXT record of the two services.
OSStatus DescribeAirPlayService(AirPlayReceiverServer& server, orvik::dns_sd::Service& service);
OSStatus DescribeRAOPService(AirPlayReceiverServer& server, orvik::dns_sd::Service& service);

// `requested` names the optional properties that are wanted too.
Dictionary AirPlayCopyServerInfo(AirPlayReceiverServer& server, const Array& requested);

}  // namespace airplay

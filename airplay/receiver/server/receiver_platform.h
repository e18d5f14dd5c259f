#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "airplay/receiver/airplay_features.h"
#include "airplay/receiver/audio/audio_output.h"
#include "airplay/receiver/delegates.h"
#include "airplay/receiver/server/auth_throttle.h"
#include "airplay/receiver/server/server.h"
#include "airplay/support/store/key_store.h"

namespace airplay {

// What never changes about the device.
struct AirPlayReceiverPlatformConstants {
  std::string manufacturer;
  std::string model;
  std::string serialNumber;
  std::string firmwareVersion;
  std::string hardwareVersion;
  std::optional<std::string> ptpInfo;
  std::string osVersion;
  std::string setupCode;  // For pairing while there is no password.
};

using AirPlayReceiverPlatformDelegate = PropertyDelegate;

// The receiver's root object, one to a process: it owns the servers and holds what they share. The key
// store is kept in its property "homeIntegrationData". Properties are for any thread; servers are created
// before any of them is started.
struct AirPlayReceiverPlatform final : SharedKeyStorePlatform {
  AirPlayReceiverPlatform(AirPlayReceiverPlatformConstants deviceConstants,
                          AirPlayReceiverPlatformDelegate hooks, AudioOutput& deviceOutput);
  ~AirPlayReceiverPlatform() override;

  std::optional<Bytes> LoadKeyStore() override;
  OSStatus SaveKeyStore(const Bytes& data) override;
  SharedKeyStoreServer* DefaultServer() override;

  const AirPlayReceiverPlatformConstants constants;
  const AirPlayReceiverPlatformDelegate delegate;
  AudioOutput& output;
  const AirPlayFeatures platformFeatures;
  DelegateQueue delegateQ;
  DelegateQueue delegateControlQ;
  AuthThrottle authThrottle;
  std::atomic<int32_t> relativeTimeOffset = 0;
  std::vector<std::unique_ptr<AirPlayReceiverServer>> servers;
};

// A second platform in one process ends it.
std::unique_ptr<AirPlayReceiverPlatform> AirPlayReceiverPlatformCreate(
    AirPlayReceiverPlatformConstants constants, AirPlayReceiverPlatformDelegate delegate,
    AudioOutput& output);

// The server lasts as long as the platform.
AirPlayReceiverServer& AirPlayReceiverPlatformCreateServerWithDelegate(
    AirPlayReceiverPlatform& platform, const AirPlayReceiverServerExtendedInfo& info,
    AirPlayReceiverServerDelegate delegate);

// Takes the zone out of its home: access control goes off, and with it the pairings and the password.
void AirPlayReceiverPlatformResetHomeAccess(AirPlayReceiverServer& server);

// The constants first, then the platform's delegate.
PropertyAnswer AirPlayReceiverPlatformCopyProperty(AirPlayReceiverPlatform& platform,
                                                   std::string_view property, ValueView qualifier = {});
OSStatus AirPlayReceiverPlatformSetProperty(AirPlayReceiverPlatform& platform, std::string_view property,
                                            ValueView qualifier, const Value& value);
OSStatus AirPlayReceiverPlatformControl(AirPlayReceiverPlatform& platform, std::string_view command,
                                        ValueView qualifier, DictionaryView params, Dictionary* response);

// The constants first, then the server's delegate. "serverInfo" gathers the properties that its qualifier
// names.
PropertyAnswer AirPlayReceiverServerPlatformCopyProperty(AirPlayReceiverServer& server,
                                                         std::string_view property, ValueView qualifier = {});

}  // namespace airplay

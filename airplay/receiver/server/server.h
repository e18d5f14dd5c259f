#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "airplay/receiver/delegates.h"
#include "airplay/receiver/server/bonjour_advertiser.h"
#include "airplay/receiver/server/dacp_client.h"
#include "airplay/receiver/session/session_host.h"
#include "airplay/support/http/http_server.h"
#include "airplay/support/store/key_store.h"

namespace airplay {

struct AirPlayReceiverPlatform;

// The application's hooks for one server, all optional.
struct AirPlayReceiverServerDelegate : PropertyDelegate {
  // For audio sessions only. This is where a session gets its delegate.
  std::function<void(AirPlayReceiverSession&)> sessionCreated_f;
  std::function<void(OSStatus reason)> sessionFailed_f;
};

struct AirPlayReceiverServerExtendedInfo {
  std::optional<uint64_t> deviceID;  // 48 bits; by default the primary MAC address.
  std::optional<Value> audioHint;
  int mediaPort = 0;  // Preferred, not insisted on; by default 7000.
};

// The multi-room group that the sender has put the zone in. Only groups that can relay are recorded.
struct AirPlayGrouping {
  std::string uuid;
  bool containsLeader = false;
  bool isGroupLeader = false;
};

// One zone on the network: its listener, advertisement, sessions and remote control.
//
// Connections, requests and sessions live on `httpQueue`; advertising and timers on `queue`.
struct AirPlayReceiverServer final : SessionHost, SharedKeyStoreServer {
  AirPlayReceiverServer(AirPlayReceiverPlatform& owner, const AirPlayReceiverServerExtendedInfo& info,
                        AirPlayReceiverServerDelegate hooks);
  ~AirPlayReceiverServer() override;

  // For any thread.
  std::optional<AirPlayGrouping> Group() const;
  void SetGroup(std::optional<AirPlayGrouping> group);
  std::string InterfaceName() const;  // Empty for all.
  void SetInterfaceName(std::string name);

  void SessionCreated(AirPlayReceiverSession& session) override;
  void SessionFailed(OSStatus reason) override;
  PropertyAnswer CopyPlatformProperty(std::string_view property) override;
  AudioOutput& Output() override;
  std::atomic<int32_t>& RelativeTimeOffset() override;
  void SessionDied(std::weak_ptr<AirPlayReceiverSession> session) override;
  void DeselectSource() override;

  uint64_t KeyStoreDeviceID() override { return deviceID; }
  bool KeyStoreHasOwnData() override;
  void KeyStoreSetProperty(std::string_view property, const Value& value) override;

  AirPlayReceiverPlatform& platform;
  const AirPlayReceiverServerDelegate delegate;
  const int mediaPort;
  const SerialQueueRef httpQueue = SerialQueue::Create("AirPlayReceiverServerHTTPQueue");
  std::array<uint8_t, 16> httpTimedNonceKey{};
  std::atomic<uint64_t> deviceID;
  std::atomic<bool> playing = false;

  // On httpQueue, and only between "startServer" and "stopServer".
  HTTPServerRef httpServer;
  std::unique_ptr<AirTunesDACPClient> dacpClient;

 private:
  mutable std::mutex mutex_;
  std::optional<AirPlayGrouping> group_;
  std::string ifname_;

 public:
  BonjourAdvertiser bonjour;  // Last, because it reads the others until it has gone.
};

// These are for any thread but the server's `queue`.

// "startServer", "stopServer", "UpdateBonjour", "resetBonjour" and "sessionDied"; others go to the delegate.
OSStatus AirPlayReceiverServerControl(AirPlayReceiverServer& server, std::string_view command,
                                      ValueView qualifier = {}, DictionaryView params = {},
                                      Dictionary* response = nullptr);

// "deviceID", "playing" and "interfaceName"; others go to the delegate.
OSStatus AirPlayReceiverServerSetProperty(AirPlayReceiverServer& server, std::string_view property,
                                          const Value& value, ValueView qualifier = {});

// These are for any thread.

PropertyAnswer AirPlayReceiverServerCopyProperty(AirPlayReceiverServer& server, std::string_view property,
                                                 ValueView qualifier = {});
// Empty unless the property is a string.
std::string AirPlayReceiverServerCopyText(AirPlayReceiverServer& server, std::string_view property);

bool AirPlayReceiverServerIsHomeAccessControlEnabled(AirPlayReceiverServer& server);
void AirPlayReceiverServerStopAllAudioConnections(AirPlayReceiverServer& server);

}  // namespace airplay

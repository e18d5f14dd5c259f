#include "airplay/receiver/server/server.h"

#include <net/if.h>

#include <thread>
#include <utility>

#include "airplay/receiver/log_categories.h"
#include "airplay/receiver/server/connection.h"
#include "airplay/receiver/server/device_description.h"
#include "airplay/receiver/server/receiver_platform.h"
#include "airplay/receiver/server/server_commands.h"
#include "airplay/support/crypto/random.h"
#include "airplay/support/store/shared_key_store.h"
#include "airplay/support/value/conversions.h"
#include "utility/bytes.h"

namespace airplay {
namespace {

constexpr int kDefaultPort = 7000;
constexpr size_t kDeviceIDSize = 6;
constexpr uint64_t kDeviceIDMask = (uint64_t{1} << 8 * kDeviceIDSize) - 1;

// At boot the network interface may appear later than we do.
uint64_t AwaitPrimaryMACAddress() {
  constexpr int kMaxTries = 9;
  for (int tries = 0; tries < kMaxTries; ++tries) {
    if (const uint64_t address = GetPrimaryMACAddress()) return address;
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  return 0;
}

MACAddress DeviceIDBytes(const AirPlayReceiverServer& server) {
  MACAddress bytes;
  orvik::StoreBig<uint64_t, kDeviceIDSize>(bytes.data(), server.deviceID);
  return bytes;
}

int ListenPort(AirPlayReceiverServer& server) {
  if (server.mediaPort != 0) return server.mediaPort;
  OSStatus err = kNoErr;
  const int64_t port = CFGetInt64(AirPlayReceiverServerCopyProperty(server, "mediaControlPort").value, &err);
  return err ? kDefaultPort : static_cast<int>(port);
}

OSStatus StartServers(AirPlayReceiverServer& server) {
  if (server.httpServer) return kNoErr;
  std::unique_ptr<AirTunesDACPClient> dacpClient;
  AP_RETURN_IF_ERROR(AirTunesDACPClient::Create(dacpClient, [](OSStatus status) {
    AP_LOG(gServerLog, kLogLevelNotice, "_HandleDACPStatus:%d\n", status);
  }));

  HTTPServerRef httpServer;
  AP_RETURN_IF_ERROR(
      HTTPServerCreate(httpServer, {.connectionCreated_f = [&server](HTTPServer&, HTTPConnection& http) {
                         AttachReceiverConnection(server, http);
                       }}));
  httpServer->listenPort = -ListenPort(server);
  HTTPServerSetDispatchQueue(*httpServer, server.httpQueue);
  AP_RETURN_IF_ERROR(_HTTPServerControl(*httpServer, kCFObjectFlags_Direct, kHTTPServerCommand_StartServer));

  server.httpServer = std::move(httpServer);
  server.dacpClient = std::move(dacpClient);
  server.bonjour.Start(server.httpServer->listeningPort);
  AP_LOG(gServerLog, kLogLevelNotice, "AirPlay servers started\n");
  return kNoErr;
}

void StopServers(AirPlayReceiverServer& server) {
  server.bonjour.Stop();
  server.httpQueue->Sync([&server] {
    const HTTPServerRef httpServer = std::exchange(server.httpServer, nullptr);
    if (!httpServer) return;
    AP_LOG(gServerLog, kLogLevelNotice, "AirPlay servers stopped\n");
    server.dacpClient.reset();
    _HTTPServerControl(*httpServer, kCFObjectFlags_Direct, kHTTPServerCommand_StopServer);
  });
}

void SetPlaying(AirPlayReceiverServer& server, bool playing) {
  server.playing = playing;
  if (!server.dacpClient) return;
  if (playing) {
    server.dacpClient->StartSession();
  } else {
    server.dacpClient->StopSession();
  }
}

}  // namespace

AirPlayReceiverServer::AirPlayReceiverServer(AirPlayReceiverPlatform& owner,
                                             const AirPlayReceiverServerExtendedInfo& info,
                                             AirPlayReceiverServerDelegate hooks)
    : SessionHost(SerialQueue::Create("AirPlayReceiverServerQueue")),
      platform(owner),
      delegate(std::move(hooks)),
      mediaPort(info.mediaPort),
      deviceID(info.deviceID ? *info.deviceID & kDeviceIDMask : AwaitPrimaryMACAddress()),
      bonjour(queue, std::bind_front(DescribeAirPlayService, std::ref(*this)),
              std::bind_front(DescribeRAOPService, std::ref(*this))) {
  multiZoneAudioHint = info.audioHint;
  RandomBytes(httpTimedNonceKey);
}

AirPlayReceiverServer::~AirPlayReceiverServer() {
  StopServers(*this);
  // What the closing connections posted refers to this server.
  queue->Sync([] {});
  httpQueue->Sync([] {});
}

std::optional<AirPlayGrouping> AirPlayReceiverServer::Group() const {
  const std::lock_guard lock(mutex_);
  return group_;
}

void AirPlayReceiverServer::SetGroup(std::optional<AirPlayGrouping> group) {
  const std::lock_guard lock(mutex_);
  group_ = std::move(group);
  bonjour.Update();
}

std::string AirPlayReceiverServer::InterfaceName() const {
  const std::lock_guard lock(mutex_);
  return ifname_;
}

void AirPlayReceiverServer::SetInterfaceName(std::string name) {
  const std::lock_guard lock(mutex_);
  ifname_ = std::move(name);
}

void AirPlayReceiverServer::SessionCreated(AirPlayReceiverSession& session) {
  if (delegate.sessionCreated_f) delegate.sessionCreated_f(session);
}

void AirPlayReceiverServer::SessionFailed(OSStatus reason) {
  if (delegate.sessionFailed_f) delegate.sessionFailed_f(reason);
}

PropertyAnswer AirPlayReceiverServer::CopyPlatformProperty(std::string_view property) {
  return AirPlayReceiverPlatformCopyProperty(platform, property);
}

AudioOutput& AirPlayReceiverServer::Output() { return platform.output; }

std::atomic<int32_t>& AirPlayReceiverServer::RelativeTimeOffset() { return platform.relativeTimeOffset; }

void AirPlayReceiverServer::SessionDied(std::weak_ptr<AirPlayReceiverSession> session) {
  httpQueue->Async([this, session = std::move(session)] {
    // Once the session has gone, the connections are somebody else's.
    if (!session.expired()) AirPlayReceiverServerControl(*this, "sessionDied");
  });
}

void AirPlayReceiverServer::DeselectSource() { AirPlayReceiverServerCommandDeselectSource(*this); }

bool AirPlayReceiverServer::KeyStoreHasOwnData() {
  return AirPlayReceiverServerCopyProperty(*this, "homeIntegrationData").value.has_value();
}

void AirPlayReceiverServer::KeyStoreSetProperty(std::string_view property, const Value& value) {
  delegateQ.SetProperty(delegate, property, {}, value);
}

OSStatus AirPlayReceiverServerControl(AirPlayReceiverServer& server, std::string_view command,
                                      ValueView qualifier, DictionaryView params, Dictionary* response) {
  if (command == "startServer") return server.httpQueue->Sync([&server] { return StartServers(server); });
  if (command == "stopServer") {
    StopServers(server);
  } else if (command == "UpdateBonjour") {
    server.bonjour.Update();
  } else if (command == "resetBonjour") {
    server.bonjour.Restart();
  } else if (command == "sessionDied") {
    AP_LOG(gServerLog, kLogLevelNotice, "### Failure: %#m\n", kTimeoutErr);
    server.httpQueue->Sync([&server] { RemoveAllConnections(server); });
  } else {
    if (command == "getLogs" && server.delegate.control_f) {
      AP_LOG(gServerLog, kLogLevelNotice, "Get Log Archive\n");
    }
    return server.platform.delegateControlQ.Control(server.delegate, command, qualifier, params, response);
  }
  return kNoErr;
}

OSStatus AirPlayReceiverServerSetProperty(AirPlayReceiverServer& server, std::string_view property,
                                          const Value& value, ValueView qualifier) {
  if (property == "playing") {
    server.httpQueue->Sync([&] { SetPlaying(server, CFGetInt64(value) != 0); });
  } else if (property == "deviceID") {
    MACAddress bytes = DeviceIDBytes(server);
    CFGetData(value, bytes);
    server.deviceID = orvik::LoadBig<uint64_t, kDeviceIDSize>(bytes.data());
  } else if (property == "interfaceName") {
    server.SetInterfaceName(CFGetCString(value, IF_NAMESIZE + 1));
  } else {
    return server.delegateQ.SetProperty(server.delegate, property, qualifier, value);
  }
  return kNoErr;
}

PropertyAnswer AirPlayReceiverServerCopyProperty(AirPlayReceiverServer& server, std::string_view property,
                                                 ValueView qualifier) {
  if (property == "deviceID") return {Value::Data(DeviceIDBytes(server))};
  if (property == "playing") return {server.playing.load()};
  return AirPlayReceiverServerPlatformCopyProperty(server, property, qualifier);
}

std::string AirPlayReceiverServerCopyText(AirPlayReceiverServer& server, std::string_view property) {
  const PropertyAnswer answer = AirPlayReceiverServerCopyProperty(server, property);
  const auto* text = ValueView(answer.value).As<std::string>();
  return text ? *text : "";
}

bool AirPlayReceiverServerIsHomeAccessControlEnabled(AirPlayReceiverServer& server) {
  return SharedKeyStoreIsAccessControlEnabled(&server);
}

void AirPlayReceiverServerStopAllAudioConnections(AirPlayReceiverServer& server) {
  server.httpQueue->Async([&server] {
    RemoveAllConnections(server);
    AP_LOG(gServerLog, kLogLevelNotice, "Stopped all AirPlay Audio Connections\n");
  });
}

}  // namespace airplay

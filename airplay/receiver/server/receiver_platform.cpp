/*
 * Holds the process-wide root of the receiver and answers property requests for it and for its
 * servers. A request is first matched against the device's constants and goes to the delegate,
 * through a queue, if none fits. The platform also registers itself as the backing of the shared
 * key store, whose data travels through the same property functions. Construction claims a
 * process-wide flag before registering, and destruction undoes these steps after the servers are
 * gone.
 */
#include "airplay/receiver/server/receiver_platform.h"

#include <csignal>
#include <cstdlib>
#include <utility>

#include "airplay/receiver/server/log_capture.h"
#include "airplay/receiver/version.h"
#include "airplay/support/store/shared_key_store.h"
#include "airplay/support/value/conversions.h"

namespace airplay {
namespace {

using Constants = AirPlayReceiverPlatformConstants;

constexpr char kKeyStoreProperty[] = "homeIntegrationData";
constexpr uint32_t kAirPlayStatusFlag_AudioLink = 0x4;

// Maps property names to struct members, as the two can differ: "hardwareRevision" reads
// hardwareVersion and "OSInfo" reads osVersion.
constexpr std::pair<std::string_view, std::string Constants::*> kConstantProperties[] = {
    {"manufacturer", &Constants::manufacturer},        {"model", &Constants::model},
    {"hardwareRevision", &Constants::hardwareVersion}, {"OSInfo", &Constants::osVersion},
    {"serialNumber", &Constants::serialNumber},        {"firmwareRevision", &Constants::firmwareVersion},
};

// The key store and the log capture are the process's, so two platforms would share them unawares.
std::atomic<bool> gPlatformExists = false;

// An empty optional means that the name is no constant and the delegate should be asked. A
// constant that is an empty string still counts as an answer, so the delegate is not asked for it.
std::optional<Value> CopyPlatformConstants(const Constants& constants, std::string_view property) {
  if (property == "sourceVersion") return kAirPlaySourceVersion;
  if (property == "PTPInfo") return constants.ptpInfo.value_or(std::string("PTP-") + kAirPlaySDK);
  for (const auto& [name, field] : kConstantProperties) {
    if (name == property) return constants.*field;
  }
  return std::nullopt;
}

// Names without an answer are left out: if the delegate knows one of three, the dictionary has one
// entry. If it knows none, the whole property counts as not handled. The delegate is asked
// directly, so constants are not looked up here.
PropertyAnswer GatherServerInfo(AirPlayReceiverServer& server, const Array& names) {
  Dictionary info;
  for (const Value& name : names) {
    PropertyAnswer answer = server.delegateQ.CopyProperty(server.delegate, CFGetCString(name), {});
    if (answer.value) info.Set(name, std::move(*answer.value));
  }
  return info.empty() ? kPropertyNotHandled : PropertyAnswer{std::move(info)};
}

}  // namespace

AirPlayReceiverPlatform::AirPlayReceiverPlatform(Constants deviceConstants,
                                                 AirPlayReceiverPlatformDelegate hooks,
                                                 AudioOutput& deviceOutput)
    : constants(std::move(deviceConstants)), delegate(std::move(hooks)), output(deviceOutput) {
  // The exchange tests and sets the flag in one step, so two threads can't both find it unset.
  if (gPlatformExists.exchange(true)) std::exit(EXIT_FAILURE);
  SharedKeyStore_SetPlatform(this);
}

AirPlayReceiverPlatform::~AirPlayReceiverPlatform() {
  // The servers go first, while the key store can still reach its platform. The flag is cleared
  // last, so that a new platform can't register before this one has been taken out.
  servers.clear();
  SharedKeyStore_SetPlatform(nullptr);
  gPlatformExists = false;
}

// The property is not among the constants, so the request reaches the platform's delegate.
std::optional<Bytes> AirPlayReceiverPlatform::LoadKeyStore() {
  return CFCopyData(AirPlayReceiverPlatformCopyProperty(*this, kKeyStoreProperty).value);
}

OSStatus AirPlayReceiverPlatform::SaveKeyStore(const Bytes& data) {
  return AirPlayReceiverPlatformSetProperty(*this, kKeyStoreProperty, {}, data);
}

SharedKeyStoreServer* AirPlayReceiverPlatform::DefaultServer() {
  // The first server created is the default; before that there is none and the result is null.
  return servers.empty() ? nullptr : servers.front().get();
}

std::unique_ptr<AirPlayReceiverPlatform> AirPlayReceiverPlatformCreate(
    Constants constants, AirPlayReceiverPlatformDelegate delegate, AudioOutput& output) {
  // Without this, writing to a socket that the peer has closed would end the process instead of
  // returning an error.
  std::signal(SIGPIPE, SIG_IGN);
  AirPlayReceiverLogRequestInit();
  return std::make_unique<AirPlayReceiverPlatform>(std::move(constants), std::move(delegate), output);
}

AirPlayReceiverServer& AirPlayReceiverPlatformCreateServerWithDelegate(
    AirPlayReceiverPlatform& platform, const AirPlayReceiverServerExtendedInfo& info,
    AirPlayReceiverServerDelegate delegate) {
  // The vector holds pointers, so the returned reference stays valid when later servers make the
  // vector grow.
  return *platform.servers.emplace_back(
      std::make_unique<AirPlayReceiverServer>(platform, info, std::move(delegate)));
}

void AirPlayReceiverPlatformResetHomeAccess(AirPlayReceiverServer& server) {
  SharedKeyStoreSetAccessControlEnabled(&server, false);
  // The records went out when the server started, and still say that the zone is in a home.
  server.bonjour.Update();
}

PropertyAnswer AirPlayReceiverPlatformCopyProperty(AirPlayReceiverPlatform& platform,
                                                   std::string_view property, ValueView qualifier) {
  if (auto constant = CopyPlatformConstants(platform.constants, property)) return {std::move(constant)};
  return platform.delegateQ.CopyProperty(platform.delegate, property, qualifier);
}

OSStatus AirPlayReceiverPlatformSetProperty(AirPlayReceiverPlatform& platform, std::string_view property,
                                            ValueView qualifier, const Value& value) {
  // A delegate without this hook counts as success. SaveKeyStore comes through here too, so
  // without the hook it reports success although nothing is stored.
  if (!platform.delegate.setProperty_f) return kNoErr;
  return platform.delegateQ.SetProperty(platform.delegate, property, qualifier, value);
}

OSStatus AirPlayReceiverPlatformControl(AirPlayReceiverPlatform& platform, std::string_view command,
                                        ValueView qualifier, DictionaryView params, Dictionary* response) {
  return platform.delegateControlQ.Control(platform.delegate, command, qualifier, params, response);
}

PropertyAnswer AirPlayReceiverServerPlatformCopyProperty(AirPlayReceiverServer& server,
                                                         std::string_view property, ValueView qualifier) {
  if (auto constant = CopyPlatformConstants(server.platform.constants, property)) {
    return {std::move(constant)};
  }
  if (property == "statusFlags") return {kAirPlayStatusFlag_AudioLink};
  // A "serverInfo" request whose qualifier is not an array falls through to the delegate like any
  // other property.
  if (property == "serverInfo" && qualifier.As<Array>()) {
    return GatherServerInfo(server, *qualifier.As<Array>());
  }
  return server.delegateQ.CopyProperty(server.delegate, property, qualifier);
}

}  // namespace airplay

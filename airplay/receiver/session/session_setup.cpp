// SETUP and SETPEERS: a session's clock, timing and event channel, and the list of its streams.

#include <algorithm>

#include "airplay/receiver/log_categories.h"
#include "airplay/receiver/session/clock_factory.h"
#include "airplay/receiver/session/session.h"
#include "airplay/receiver/session/session_streams.h"
#include "airplay/receiver/wire/stream_description.h"
#include "airplay/support/crypto/random.h"
#include "airplay/support/text/uuid_text.h"
#include "airplay/support/value/containers.h"
#include "airplay/support/value/conversions.h"

namespace airplay {
namespace {

constexpr int kDefaultTimingPort = 6002;
constexpr size_t kOSBuildVersionSize = 32;

// The lower its priorities, the likelier a device is to become the group's grandmaster.
AirTunesClockSettings configureClockSettings(AirPlayReceiverSession& session) {
  constexpr AirTunesPTPClockSettings kByPowerState[] = {{248, 248}, {250, 248}, {250, 247}};
  OSStatus err = kNoErr;
  const PropertyAnswer answer = session.server.CopyPlatformProperty("ptpPowerState");
  const int64_t state = CFGetInt64Ranged(answer.value, 0, std::size(kByPowerState) - 1, &err);
  if (err == kRangeErr) {
    AP_LOG(gCoreLog, kLogLevelWarning, "%s: unrecognized PTPPowerState = %d\n", __func__, state);
  }

  AirTunesClockSettings settings = {kByPowerState[err ? 0 : state]};
  settings.ptp.clientDeviceID = session.params.clientDeviceID;
  return settings;
}

std::vector<AirPlayNetworkAddress> OwnAddresses(const AirPlayReceiverSession& session) {
  std::vector<AirPlayNetworkAddress> addresses;
  AirPlayNetworkAddress::CreateForInterface(session.params.ifName, false, addresses);
  if (addresses.empty()) addresses.push_back({session.params.selfAddr});
  for (AirPlayNetworkAddress& address : addresses) address.SetPort(0);
  return addresses;
}

Dictionary MakeTimingPeerInfo(const AirPlayReceiverSession& session) {
  Array addresses;
  for (const AirPlayNetworkAddress& address : OwnAddresses(session)) {
    addresses.push_back(address.CopyStringRepresentation());
  }
  Dictionary info = {{"ID", UUIDtoCString(UUIDGet())},
                     {"Addresses", std::move(addresses)},
                     {"SupportsClockPortMatchingOverride", false}};
  AP_LOG(gCoreLog, kLogLevelInfo, "%s: our ptp info: %@\n", __func__, info);
  return info;
}

OSStatus SetUpClock(AirPlayReceiverSession& session, const std::string& protocol, const Dictionary& request) {
  session.airTunesClock = AirTunesClock_Create(protocol, configureClockSettings(session));
  if (session.airTunesClock->Class() == kAirTunesClockNTP) {
    session.timing = std::make_unique<TimingClient>(session.airTunesClock, session.params.peerAddr,
                                                    GetSenderPort(request, "timingPort", kDefaultTimingPort));
    AP_RETURN_IF_ERROR(session.timing->Initialize());
  }
  AirPlayReceiverSessionPlatformSetProperty(session, "airplayClocking", protocol);
  return kNoErr;
}

OSStatus SetUpControl(AirPlayReceiverSession& session, const Dictionary& request, Dictionary& response) {
  const auto* named = ValueView(request.Find("timingProtocol")).As<std::string>();
  const std::string protocol = named ? *named : "NTP";
  if (protocol != "None") AP_RETURN_IF_ERROR(SetUpClock(session, protocol, request));
  if (protocol == "PTP") response.Set("timingPeerInfo", MakeTimingPeerInfo(session));
  response.Set("timingPort", session.timing ? session.timing->port() : 0);

  if (session.params.useEvents) {
    AP_RETURN_IF_ERROR(session.events.Listen(session.params.peerAddr));
    response.Set("eventPort", session.events.port());
  }
  session.controlSetup = true;
  return kNoErr;
}

// The streams of one SETUP, set up in turn. A relay waits for the master's sender before the next is begun.
struct StreamsSetUp {
  AirPlayReceiverSessionRef session;
  Dictionary request;
  std::shared_ptr<Dictionary> response;
  SenderWaitDone done;
  size_t next = 0;
  Array answers;
};

void SetUpStreams(const std::shared_ptr<StreamsSetUp>& setUp) {
  AirPlayReceiverSession& session = *setUp->session;
  const std::span<const Value> streams = GetStreams(setUp->request);
  while (setUp->next < streams.size()) {
    const Dictionary* stream = streams[setUp->next++].As<Dictionary>();
    if (!stream) return setUp->done(kTypeErr);
    const AirPlayStreamType type = GetStreamType(*stream);
    if (type == AirPlayStreamType::kRemoteControl) {
      return SetUpRemoteControlStream(session, *stream, [setUp](OSStatus err, Dictionary answer) {
        if (err) return setUp->done(err);
        setUp->answers.push_back(std::move(answer));
        SetUpStreams(setUp);
      });
    }
    if (!IsAudioStream(type)) {
      AP_LOG(gCoreLog, kLogLevelNotice, "### Unsupported stream type: %d\n", type);
      continue;
    }
    Dictionary answer;
    if (const OSStatus err = SetUpAudioStream(session, *stream, answer)) return setUp->done(err);
    setUp->answers.push_back(std::move(answer));
  }
  if (!setUp->answers.empty()) setUp->response->Set("streams", std::move(setUp->answers));
  setUp->done(kNoErr);
}

// Up to the streams.
OSStatus SetUp(AirPlayReceiverSession& session, const Dictionary& request, Dictionary& response) {
  if (const OSStatus err = session.controlSetup ? kNoErr : SetUpControl(session, request, response)) {
    AP_LOG(gCoreLog, kLogLevelWarning, "### Control setup failed: %#m\n", err);
    session.timing.reset();
    session.airTunesClock.reset();
    return err;
  }
  if (const Value* build = request.Find("osBuildVersion")) {
    session.clientOSBuildVersion = CFGetCString(build, kOSBuildVersionSize);
  }
  return kNoErr;
}

}  // namespace

void AirPlayReceiverSessionSetup(AirPlayReceiverSession& session, const Dictionary& request,
                                 AirPlayReceiverSessionSetupDone done) {
  const AirPlayReceiverSessionCreateParams& sender = session.params;
  AP_LOG(gCoreLog, kLogLevelNotice, "Setting up session %llu with %##a %?@\n", sender.clientSessionID,
         &sender.peerAddr, LogCategoryEnabled(gCoreLog, kLogLevelVerbose), request);
  const auto response = std::make_shared<Dictionary>();
  const auto finish = [self = session.shared_from_this(), request, response,
                       done = std::move(done)](OSStatus err) {
    AirPlayReceiverSession& session = *self;
    if (!err) err = AirPlayReceiverSessionPlatformControl(session, "setUpStreams", {}, request);
    // Cancelled means torn down already.
    if (err && err != kCanceledErr) {
      AP_LOG(gCoreLog, kLogLevelWarning, "### Set up session %llu with %##a failed: %#m %@\n",
             session.params.clientSessionID, &session.params.peerAddr, err, request);
      session.server.SessionFailed(err);
      AirPlayReceiverSessionTearDown(session, request, err);
    }
    done(err, std::move(*response));
  };
  if (const OSStatus err = SetUp(session, request, *response)) return finish(err);
  const auto streamsSetUp = [self = session.shared_from_this(), response, finish](OSStatus err) {
    if (err) return finish(err);
    ControlIdleStateTransition(*self, response.get(), finish);
  };
  SetUpStreams(std::make_shared<StreamsSetUp>(StreamsSetUp{.session = session.shared_from_this(),
                                                           .request = request,
                                                           .response = response,
                                                           .done = streamsSetUp}));
}

OSStatus AirPlayReceiverSessionSetPeers(AirPlayReceiverSession& session, const Array& peers) {
  if (!session.airTunesClock) return kNotInitializedErr;
  const std::string& interfaceName = session.params.ifName;
  AP_LOG(gCoreLog, kLogLevelInfo, "%s: %@ on %@\n", __func__, peers, Value(interfaceName));

  const std::vector<AirPlayNetworkAddress> own = OwnAddresses(session);
  std::vector<AirPlayNetworkAddress> others;
  for (const Value& peer : peers) {
    AirPlayNetworkAddress address;
    const auto* text = peer.As<std::string>();
    if (!text || AirPlayNetworkAddress::CreateWithString(*text, interfaceName, address)) continue;
    const bool known =
        std::count(own.begin(), own.end(), address) || std::count(others.begin(), others.end(), address);
    if (!known) others.push_back(std::move(address));
  }
  session.airTunesClock->SetPeerList(std::move(others));
  return kNoErr;
}

}  // namespace airplay

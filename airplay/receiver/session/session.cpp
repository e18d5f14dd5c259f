// A session's life: creation, RECORD and TEARDOWN.

#include "airplay/receiver/session/session.h"

#include <utility>

#include "airplay/receiver/log_categories.h"
#include "airplay/receiver/session/session_streams.h"
#include "airplay/receiver/version.h"
#include "airplay/receiver/wire/stream_description.h"
#include "airplay/support/value/conversions.h"

namespace airplay {
namespace {

// A remote control may lie idle for long, and a sleeping phone should not be woken often.
void RelaxKeepAlive(SocketRef sock) {
  constexpr int kIdleSeconds = 600, kIntervalSeconds = 4, kMaxProbes = 3;
  SocketSetKeepAliveEx(sock, kIdleSeconds, kIntervalSeconds, kMaxProbes);
}

// Once the event channel is up.
OSStatus Start(AirPlayReceiverSession& session) {
  if (!session.params.isRemoteControlSession) {
    if (session.audioReceiver) AP_RETURN_IF_ERROR(session.audioReceiver->Start());
    AP_RETURN_IF_ERROR(AirPlayReceiverSessionPlatformControl(session, "startSession"));
    session.monitor.Start();
  }
  session.sessionStarted = true;
  if (session.delegate.started_f) session.delegate.started_f();
  return kNoErr;
}

void TearDownListedStreams(AirPlayReceiverSession& session, std::span<const Value> streams) {
  for (const Value& element : streams) {
    const Dictionary* stream = element.As<Dictionary>();
    if (!stream) break;
    const AirPlayStreamType type = GetStreamType(*stream);
    AP_LOG(gCoreLog, kLogLevelTrace, "Tearing down stream type %d\n", type);
    if (IsAudioStream(type)) {
      TearDownAudioStream(session);
    } else if (type == AirPlayStreamType::kRemoteControl) {
      TearDownRemoteControlStream(session, *stream);
    } else {
      AP_LOG(gCoreLog, kLogLevelNotice, "### Unsupported stream type: %d\n", type);
    }
  }
  ControlIdleStateTransition(session, nullptr, [](OSStatus) {});
}

void TearDownControl(AirPlayReceiverSession& session) {
  session.events.Close();
  session.pairVerifySession.reset();
  if (std::exchange(session.controlSetup, false)) AP_LOG(gCoreLog, kLogLevelTrace, "Control torn down\n");
  session.timing.reset();
  session.sessionIdle.reset();
  session.airTunesClock.reset();
}

void TearDownRelays(AirPlayReceiverSession& session) {
  session.relayWait = {};
  AirPlaySessionManager& manager = session.server.sessionMgr;
  if (manager.CopyMasterSession().get() == &session) {
    for (const AirPlayReceiverSessionRef& remote : manager.RemoteSessions()) {
      AirPlayReceiverSessionTearDown(*remote, nullptr, kNoErr);
    }
  }
  for (const auto& [streamID, stream] : std::exchange(session.remoteControlSessions, {})) {
    manager.UnregisterRoute(stream.token);
  }
}

}  // namespace

AirPlayReceiverSession::AirPlayReceiverSession(SessionHost& host,
                                               AirPlayReceiverSessionCreateParams createParams)
    : server(host), params(std::move(createParams)) {}

AirPlayReceiverSession::~AirPlayReceiverSession() {
  AP_LOG(gCoreLog, kLogLevelTrace, "Finalize session %llu\n", params.clientSessionID);
  // Whatever calls in from another thread ends before any member does.
  AirPlayReceiverSessionPlatformFinalize(*this);
  monitor.Stop();
  audioReceiver.reset();
  if (delegate.finalize_f) delegate.finalize_f();
}

OSStatus AirPlayReceiverSessionCreate(AirPlayReceiverSessionRef& session, SessionHost& server,
                                      AirPlayReceiverSessionCreateParams params) {
  auto created = std::make_shared<AirPlayReceiverSession>(server, std::move(params));
  if (created->params.isRemoteControlSession) {
    RelaxKeepAlive(created->params.connectionSock);
  } else {
    server.SessionCreated(*created);
    std::string address;
    SockAddrToString(created->params.peerAddr, kSockAddrStringFlagsNoPort, address);
    AirPlayReceiverSessionPlatformSetProperty(*created, "client_ip", address);
  }
  if (created->delegate.initialize_f) AP_RETURN_IF_ERROR(created->delegate.initialize_f());

  const PropertyAnswer adjusts =
      AirPlayReceiverSessionPlatformCopyProperty(*created, "rtpSkewPlatformAdjust");
  created->audio.SetPlatformAdjustsSkew(CFGetInt64(adjusts.value) != 0);
  session = std::move(created);
  return kNoErr;
}

void AirPlayReceiverSessionSetDelegate(AirPlayReceiverSession& session,
                                       AirPlayReceiverSessionDelegate delegate) {
  session.delegate = std::move(delegate);
}

void AirPlayReceiverSessionSetHomeKitSecurityContext(AirPlayReceiverSession& session,
                                                     PairingSessionRef pairVerifySession) {
  session.pairVerifySession = std::move(pairVerifySession);
}

void AirPlayReceiverSessionSetSecurityInfo(AirPlayReceiverSession& session, const AESStreamKeys& keys) {
  session.aesKeys = keys;
}

void AirPlayReceiverSessionStart(AirPlayReceiverSession& session, SenderWaitDone done) {
  const auto started = [self = session.shared_from_this(), done = std::move(done)](OSStatus err) {
    AirPlayReceiverSession& session = *self;
    if (!err) err = Start(session);
    AP_LOG(gCoreLog, kLogLevelNotice, "%s(%s) %s session started from %##a, %#m\n", kAirPlaySDK,
           kAirPlayBuild, session.params.isRemoteControlSession ? "relay" : "master",
           &session.params.peerAddr, err);
    done(err);
  };
  session.events.Start(session.pairVerifySession.get(), session.params.requestQueue, started);
}

bool AirPlayReceiverSessionTearDown(AirPlayReceiverSession& session, DictionaryView request,
                                    OSStatus reason) {
  AP_LOG(gCoreLog, kLogLevelNotice, "Tearing down session %llu with %##a %?@\n",
         session.params.clientSessionID, &session.params.peerAddr,
         request && LogCategoryEnabled(gCoreLog, kLogLevelVerbose), request);
  AirPlayReceiverSessionPlatformControl(session, "tearDownStreams", {}, request);
  if (const std::span<const Value> streams = GetStreams(request); !streams.empty()) {
    TearDownListedStreams(session, streams);
    return false;
  }

  session.monitor.Stop();
  session.monitor.LogEnded(reason);
  TearDownAudioStream(session);
  TearDownControl(session);
  TearDownRelays(session);
  return true;
}

void AirPlayReceiverSessionDeleteAndUnregisterRemoteControlSession(AirPlayReceiverSession& session,
                                                                   uint64_t streamID) {
  session.remoteControlSessions.erase(streamID);
}

}  // namespace airplay

#include "airplay/receiver/session/session_streams.h"

#include <algorithm>

#include "airplay/receiver/log_categories.h"
#include "airplay/receiver/session/session_playback.h"
#include "airplay/receiver/wire/stream_description.h"
#include "airplay/receiver/wire/supported_commands.h"
#include "airplay/support/value/containers.h"
#include "airplay/support/value/conversions.h"

namespace airplay {
namespace {

constexpr size_t kDefaultPoolSize = 8 * 1024 * 1024;
constexpr size_t kMinPoolSize = 3 * 1024 * 1024;

const char* Label(const StreamParameters& parameters) {
  return parameters.buffered() ? "Buffered" : "General";
}

// The key is the sender's own, or else derived from the pairing. With neither there may be none.
OSStatus MakeDecryptor(const AirPlayReceiverSession& session, const AudioStreamDescription& description,
                       std::unique_ptr<AudioDecryptor>& decryptor) {
  const PairingSession* pairing = session.pairVerifySession.get();
  SecretKey key;
  if (description.sharedKey && (!pairing || description.connectionID)) {
    const ByteView shared = CFGetData(description.sharedKey);
    if (shared.size() != key.size()) return kSizeErr;
    std::copy(shared.begin(), shared.end(), key.begin());
  } else if (pairing && description.connectionID) {
    const std::string salt = "DataStream-Salt" + std::to_string(*description.connectionID);
    AP_RETURN_IF_ERROR(PairingSessionDeriveKey(*pairing, salt, "DataStream-Output-Encryption-Key", key));
  } else {
    if (session.aesKeys) decryptor = std::make_unique<AESFrameDecryptor>(*session.aesKeys);
    return kNoErr;
  }
  decryptor = std::make_unique<StreamKeyDecryptor>(key);
  return kNoErr;
}

size_t BufferedPoolSize(AirPlayReceiverSession& session) {
  OSStatus err = kNoErr;
  const PropertyAnswer answer = AirPlayReceiverSessionPlatformCopyProperty(session, "bufferedAudioSize");
  const int64_t size = CFGetInt64Ranged(answer.value, 0, INT32_MAX, &err);
  return err ? kDefaultPoolSize : std::max(static_cast<size_t>(size), kMinPoolSize);
}

AudioReceiver::Handlers ControlPacketHandlers(AirPlayReceiverSession& session) {
  return {.timeSyncResponse =
              [&session](const RTCPTimeSyncPacket& response, uint64_t arrivalTicks) {
                if (session.timing) session.timing->ProcessResponse(response, arrivalTicks);
              },
          .ptpTimeAnnounce =
              [&session](const RTCP_PTPTimeAnnouncePacket& announce) {
                ProcessPTPTimeAnnounce(session, announce);
              }};
}

Dictionary DescribeStream(AirPlayReceiverSession& session, const AudioStreamDescription& description) {
  using PortStyle = AudioStreamDescription::PortStyle;
  const AudioReceiver& receiver = *session.audioReceiver;
  Dictionary answer;
  if (description.portStyle == PortStyle::kPlain) {
    answer = {{"dataPort", receiver.dataPort()}, {"controlPort", receiver.controlPort()}};
  } else {
    Dictionary connections;
    if (description.portStyle == PortStyle::kStreamConnectionsWithRTP) {
      connections.Set("streamConnectionTypeRTP",
                      Dictionary{{"streamConnectionKeyPort", receiver.dataPort()}});
    }
    answer.Set("streamConnections", std::move(connections));
  }
  answer.Set("type", static_cast<uint32_t>(description.parameters.type));
  if (description.supportsDynamicStreamID) answer.Set("streamID", ++session.streamIDGenerator);
  if (description.parameters.buffered()) answer.Set("audioBufferSize", description.parameters.poolSize);
  return answer;
}

OSStatus OpenAudioStream(AirPlayReceiverSession& session, const Dictionary& stream, Dictionary& answer) {
  if (session.audioReceiver) return kAlreadyInitializedErr;
  AudioStreamDescription description;
  AP_RETURN_IF_ERROR(ParseAudioStreamDescription(stream, description));
  std::unique_ptr<AudioDecryptor> decryptor;
  AP_RETURN_IF_ERROR(MakeDecryptor(session, description, decryptor));

  StreamParameters& parameters = description.parameters;
  if (parameters.buffered()) parameters.poolSize = BufferedPoolSize(session);
  AirPlayReceiverSessionPlatformSetProperty(session, "format", parameters.audioFormat);
  AirPlayReceiverSessionPlatformSetProperty(session, "SupportedUIElements", kAllUIElements);
  AirPlayReceiverSessionPlatformSetProperty(session, "airplayMode",
                                            parameters.buffered() ? "Buffered AirPlay" : "Legacy AirPlay");

  AP_RETURN_IF_ERROR(session.audio.Open(parameters, std::move(decryptor), session.airTunesClock));
  session.audioReceiver =
      std::make_unique<AudioReceiver>(parameters, session.audio, ControlPacketHandlers(session));
  AudioReceiver& receiver = *session.audioReceiver;
  const SocketQoS qos = description.usingScreen ? kSocketQoS_AirPlayScreenAudio : kSocketQoS_AirPlayAudio;
  AP_RETURN_IF_ERROR(receiver.Open(session.params.peerAddr, description.controlPort, qos));
  UpdateLatencyOffset(session);

  answer = DescribeStream(session, description);
  AP_LOG(gCoreLog, kLogLevelNotice, "%s audio set up for %s on port %d, RTCP on port %d\n", Label(parameters),
         AirPlayAudioFormatToString(parameters.audioFormat), receiver.dataPort(), receiver.controlPort());
  return session.sessionStarted ? receiver.Start() : kNoErr;
}

OSStatus RemoveRemoteControlStream(AirPlayReceiverSession& session, uint64_t streamID) {
  if (streamID == 0) return kParamErr;
  const auto entry = session.remoteControlSessions.extract(streamID);
  return entry ? session.server.sessionMgr.UnregisterRoute(entry.mapped().token) : kStateErr;
}

void StartTiming(AirPlayReceiverSession& session, Dictionary* response, SenderWaitDone done) {
  TimingClient& timing = *session.timing;
  if (!timing.IsOpen()) {
    if (const OSStatus err = timing.Initialize()) return done(err);
    if (response) response->Set("timingPort", timing.port());
  }
  timing.Negotiate(session.params.requestQueue, std::move(done));
}

}  // namespace

OSStatus SetUpAudioStream(AirPlayReceiverSession& session, const Dictionary& stream, Dictionary& answer) {
  AP_LOG(gCoreLog, kLogLevelTrace, "[%{ptr}] Setting up stream connection (type %u)\n", &session,
         GetStreamType(stream));
  const OSStatus err = OpenAudioStream(session, stream, answer);
  if (err) AP_LOG(gCoreLog, kLogLevelWarning, "### General audio setup failed: %#m\n", err);
  return err;
}

void SetUpRemoteControlStream(AirPlayReceiverSession& session, const Dictionary& stream,
                              StreamSetUpDone done) {
  const uint64_t streamID = ++session.streamIDGenerator;
  Dictionary answer = {{"type", static_cast<uint32_t>(AirPlayStreamType::kRemoteControl)},
                       {"streamID", streamID}};

  const auto* clientType = ValueView(stream.Find("clientTypeUUID")).As<std::string>();
  const auto* client = ValueView(stream.Find("clientUUID")).As<std::string>();
  if (!clientType || !client) return done(kParamErr, {});
  RemoteControlStream entry = {*clientType, *client, CFDictionaryGetInt64(stream, "controlType")};
  if (entry.controlType == 0) {
    entry.controlType = *clientType == kMediaRemoteClientTypeUUID
                            ? kAirPlayRemoteControlSessionControlType_Relay
                            : kAirPlayRemoteControlSessionControlType_Direct;
  }

  auto registered = [self = session.shared_from_this(), streamID, entry, answer = std::move(answer),
                     done = std::move(done)](OSStatus err, uint32_t token) mutable {
    AirPlayReceiverSession& session = *self;
    session.relayWait = {};
    // Torn down while the answer was on its way here.
    if (!err && !session.controlSetup) {
      session.server.sessionMgr.UnregisterRoute(token);
      err = kCanceledErr;
    }
    if (err) return done(err, {});
    entry.token = token;
    session.remoteControlSessions[streamID] = std::move(entry);
    AP_LOG(gCoreLog, kLogLevelInfo, "RCS setup successful\n");
    done(kNoErr, std::move(answer));
  };
  session.relayWait =
      session.server.sessionMgr.RegisterNewRoute(session, streamID, entry, std::move(registered));
}

void TearDownAudioStream(AirPlayReceiverSession& session) {
  const std::optional<StreamParameters> stream = session.audio.snapshot().stream;
  session.audioReceiver.reset();
  session.audio.Close();
  AnnouncePlaying(session, false);
  if (stream) AP_LOG(gCoreLog, kLogLevelNotice, "%s audio torn down\n", Label(*stream));
}

void TearDownRemoteControlStream(AirPlayReceiverSession& session, const Dictionary& stream) {
  const auto streamID = static_cast<uint64_t>(CFDictionaryGetInt64(stream, "streamID"));
  const OSStatus err = RemoveRemoteControlStream(session, streamID);
  AP_LOG(gCoreLog, kLogLevelNotice,
         "Remote Control Session torn down for session = %p, streamID = %llu, err = %d\n", &session, streamID,
         err);
}

void UpdateLatencyOffset(AirPlayReceiverSession& session) {
  const std::optional<StreamParameters> stream = session.audio.snapshot().stream;
  const uint32_t senderLatency = stream ? stream->minLatency : 0;
  const int32_t relative = session.server.RelativeTimeOffset();
  const uint32_t offset = senderLatency + static_cast<uint32_t>(relative);
  session.audio.SetLatencyOffset(offset);
  AP_LOG(gCoreLog, kLogLevelInfo, "Audio Latency Offset %u, Sender %d, Relative %d\n", offset, senderLatency,
         relative);
}

void ControlIdleStateTransition(AirPlayReceiverSession& session, Dictionary* response, SenderWaitDone done) {
  const bool idle = !session.audioReceiver;
  if (session.sessionIdle == idle) return done(kNoErr);
  AP_LOG(gCoreLog, kLogLevelTrace, "mainAudio %c. altAudio %c.\n", idle ? 'N' : 'Y', 'N');

  session.sessionIdle.reset();
  if (session.timing && idle && session.timing->IsRunning()) session.timing->Finalize();
  const auto changed = [self = session.shared_from_this(), idle, done = std::move(done)](OSStatus err) {
    if (err) {
      AP_LOG(gCoreLog, kLogLevelWarning, "### Control idle state transition failed: %#m\n", err);
    } else {
      self->sessionIdle = idle;
    }
    done(err);
  };
  if (!session.timing || idle) return changed(kNoErr);
  StartTiming(session, response, changed);
}

}  // namespace airplay

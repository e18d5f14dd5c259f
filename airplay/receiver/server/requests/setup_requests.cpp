// The requests that build a session up and take it down. Older senders describe their audio in ANNOUNCE and
// a "Transport" header, newer ones in a property list; the session gets the same dictionary from both.

#include <utility>

#include "airplay/receiver/log_categories.h"
#include "airplay/receiver/server/requests/handlers.h"
#include "airplay/receiver/wire/content_types.h"
#include "airplay/receiver/wire/stream_description.h"
#include "airplay/receiver/wire/transport_header.h"
#include "airplay/support/text/compare.h"
#include "airplay/support/text/number_text.h"
#include "airplay/support/text/printf.h"
#include "airplay/support/value/containers.h"
#include "airplay/support/value/conversions.h"
#include "airplay/support/value/plist_file.h"
#include "utility/bytes.h"

namespace airplay {
namespace {

constexpr HTTPStatus kHTTPStatus_OriginError = 520;
constexpr int64_t kEncryptionTypeNone = 1;

OSStatus ReadSenderDescription(AirPlayReceiverConnection& connection, const Dictionary& setup) {
  constexpr size_t kSourceVersionSize = 64;
  MACAddress deviceID;
  OSStatus err = kNoErr;
  const uint64_t number = CFDictionaryGetHardwareAddress(setup, "deviceID", deviceID, &err);
  if (!err) connection.clientDeviceID = number;
  CFDictionaryGetHardwareAddress(setup, "macAddress", connection.clientInterfaceMACAddress);
  if (const auto name = CFDictionaryCopyCString(setup, "name")) SetClientName(connection, *name);

  if (const auto uuid = CFDictionaryCopyData(setup, "sessionUUID")) {
    if (uuid->size() != UUID().size()) return kSizeErr;
    connection.clientSessionID = orvik::LoadBig<uint64_t>(uuid->data());
  }
  if (const Value* version = setup.Find("sourceVersion")) {
    connection.clientVersion = TextToSourceVersion(CFGetCString(version, kSourceVersionSize));
  }
  return kNoErr;
}

// A session whose first SETUP failed is not hijacked, so another may have become the master before its retry.
void ReleaseSupersededSession(AirPlayReceiverConnection& connection) {
  const AirPlayReceiverSessionRef& session = connection.session;
  if (!session || session->params.isRemoteControlSession ||
      session == connection.server.sessionMgr.CopyMasterSession()) {
    return;
  }
  AirPlayReceiverSessionTearDown(*session, nullptr, kNoErr);
  ReleaseSession(connection);
}

OSStatus BeginPlistSession(AirPlayReceiverConnection& connection, const Dictionary& setup) {
  const bool remoteControlOnly = CFDictionaryGetInt64(setup, "isRemoteControlOnly") != 0;
  if (!remoteControlOnly && connection.server.sessionMgr.IsMasterSessionActive()) {
    AirPlayReceiverServerHijackConnection(connection);
  }
  AP_RETURN_IF_ERROR(CreateSession(connection, true, remoteControlOnly));
  if (!remoteControlOnly) AirPlayReceiverServerSetProperty(connection.server, "playing", true);
  return kNoErr;
}

// Without a pairing there is no way to exchange a key, so the sender must not want encryption.
OSStatus ApplySecurity(AirPlayReceiverConnection& connection, const Dictionary& setup) {
  if (const PairingSessionRef& pairing = connection.pairing.pairVerifySessionHomeKit) {
    AirPlayReceiverSessionSetHomeKitSecurityContext(*connection.session, pairing);
    return kNoErr;
  }
  if (const int64_t type = CFDictionaryGetInt64(setup, "et");
      setup.Contains("et") && type != kEncryptionTypeNone) {
    AP_LOG(gServerLog, kLogLevelWarning, "### Bad ET: %d\n", type);
    return kParamErr;
  }
  return setup.Contains("ekey") ? kNoErr : kNotFoundErr;
}

void ApplyGrouping(AirPlayReceiverServer& server, const Dictionary& setup) {
  const auto* uuid = ValueView(setup.Find("groupUUID")).As<std::string>();
  if (!uuid || CFDictionaryGetInt64(setup, "senderSupportsRelay") == 0) return;
  AirPlayGrouping group = {.uuid = *uuid,
                           .containsLeader = CFDictionaryGetInt64(setup, "groupContainsGroupLeader") != 0,
                           .isGroupLeader = CFDictionaryGetInt64(setup, "isGroupLeader") != 0};
  const std::optional<AirPlayGrouping> current = server.Group();
  if (current && current->uuid == group.uuid && current->containsLeader == group.containsLeader) return;
  AirPlayReceiverServerSetProperty(server, "groupUUID", *uuid);
  server.SetGroup(std::move(group));
}

HTTPStatus SetupFailed(HTTPStatus status, OSStatus err) {
  AP_LOG(gServerLog, kLogLevelWarning, "### Setup session failed: %#m\n", err);
  return status;
}

HTTPStatus AnswerPlistSetup(Request& request, OSStatus err, Dictionary& answer) {
  request.connection.setupWaiting = false;
  if (err) return SetupFailed(kHTTPStatus_BadRequest, err);
  request.connection.didAnnounce = request.connection.didAudioSetup = true;
  return request.AnswerPlist(std::move(answer));
}

HTTPStatus SetupWithPlist(Request& request) {
  AP_LOG(gServerLog, kLogLevelNotice, "Setup (%##a)\n", request.peer());
  AirPlayReceiverConnection& connection = request.connection;
  OSStatus err = kNoErr;
  const std::optional<Dictionary> setup = request.BodyDictionary(&err);
  if (setup) err = ReadSenderDescription(connection, *setup);
  if (err) return SetupFailed(kHTTPStatus_BadRequest, err);

  ReleaseSupersededSession(connection);
  if (!connection.session && (err = BeginPlistSession(connection, *setup))) {
    return SetupFailed(kHTTPStatus_InternalServerError, err);
  }
  if ((err = ApplySecurity(connection, *setup))) return SetupFailed(kHTTPStatus_KeyManagementError, err);
  if (!connection.session->params.isRemoteControlSession) ApplyGrouping(request.server, *setup);

  connection.setupWaiting = true;
  AirPlayReceiverSessionSetup(
      *connection.session, *setup, [pending = PendingRequest(request)](OSStatus err, Dictionary answer) {
        pending.Answer([&](Request& later) { return AnswerPlistSetup(later, err, answer); });
      });
  return kHTTPStatus_Pending;
}

bool NamesAudioStream(std::string_view path) {
  std::string_view segment;
  if (!HTTPConnectionGetNextURLSegment(path, segment)) return false;
  return !HTTPConnectionGetNextURLSegment(path, segment) || EqualsIgnoringCase(segment, "audio");
}

Dictionary MakeSetupDictionary(const AnnouncedAudio& audio, const TransportRequest& transport) {
  Dictionary stream = {{"type", static_cast<uint32_t>(AirPlayStreamType::kRealtimeAudio)},
                       {"ct", static_cast<uint32_t>(audio.compressionType)},
                       {"spf", audio.framesPerPacket},
                       {"latencyMin", audio.minLatency},
                       {"latencyMax", audio.maxLatency}};
  if (transport.controlPort) stream.Set("controlPort", *transport.controlPort);
  if (transport.redundantAudio) stream.Set("redundantAudio", *transport.redundantAudio);

  Dictionary setup = {{"streams", Array{std::move(stream)}}};
  if (transport.timingPort) setup.Set("timingPort", *transport.timingPort);
  if (transport.usingScreen) setup.Set("usingScreen", true);
  return setup;
}

HTTPStatus AnswerWithTransport(Request& request, const Dictionary& answer, bool useEvents) {
  const DictionaryView stream = GetStreams(answer).front();
  const int64_t dataPort = CFDictionaryGetInt64(stream, "dataPort");
  const int64_t controlPort = CFDictionaryGetInt64(stream, "controlPort");
  const int64_t timingPort = CFDictionaryGetInt64(answer, "timingPort");
  const int64_t eventPort = CFDictionaryGetInt64(answer, "eventPort");
  if (dataPort <= 0 || controlPort <= 0 || timingPort <= 0 || (useEvents && eventPort <= 0)) {
    return kHTTPStatus_InternalServerError;
  }

  std::string transport =
      StringF("RTP/AVP/UDP;unicast;mode=record;server_port=%d;control_port=%d;timing_port=%d", dataPort,
              controlPort, timingPort);
  if (useEvents) transport += StringF(";event_port=%d", eventPort);
  const std::string jack = AirPlayReceiverServerCopyText(request.server, "audioJackStatus");
  HTTPHeader& header = request.response.header;
  HTTPHeader_AddField(header, "Transport", transport);
  HTTPHeader_AddField(header, "Session", "1");
  HTTPHeader_AddField(header, "Audio-Jack-Status", jack.empty() ? "connected" : jack);

  AirPlayReceiverServerSetProperty(request.server, "playing", true);
  request.connection.didAudioSetup = true;
  return kHTTPStatus_OK;
}

HTTPStatus SetupWithTransport(Request& request) {
  AirPlayReceiverConnection& connection = request.connection;
  if (!connection.didAnnounce) return kHTTPStatus_MethodNotValidInThisState;
  if (!NamesAudioStream(request.header.Path())) return kHTTPStatus_BadRequest;
  AP_LOG(gServerLog, kLogLevelNotice, "Setup SDP audio (%##a)\n", request.peer());
  if (connection.didAudioSetup) return kHTTPStatus_MethodNotValidInThisState;

  const auto field = request.header.Field("Transport");
  if (!field) return kHTTPStatus_BadRequest;
  const std::optional<TransportRequest> transport = ParseTransportHeader(*field);
  if (!transport || connection.announced.compressionType == AirPlayCompressionType::kUndefined) {
    return kHTTPStatus_HeaderFieldNotValid;
  }
  if (!connection.session && CreateSession(connection, transport->useEvents, false)) {
    return kHTTPStatus_InternalServerError;
  }

  AirPlayReceiverSessionSetup(
      *connection.session, MakeSetupDictionary(connection.announced, *transport),
      [pending = PendingRequest(request), useEvents = transport->useEvents](OSStatus err, Dictionary answer) {
        pending.Answer([&](Request& later) -> HTTPStatus {
          if (!err) return AnswerWithTransport(later, answer, useEvents);
          return err == ECONNREFUSED ? kHTTPStatus_OriginError : kHTTPStatus_InternalServerError;
        });
      });
  return kHTTPStatus_Pending;
}

HTTPStatus AnswerRecord(Request& request, OSStatus err) {
  constexpr HTTPStatus kBusy = kHTTPStatus_NotEnoughBandwidth;
  if (err) {
    const bool busy = err == kBusy || err == kHTTPStatusErrorBase + kBusy || err == kAlreadyInUseErr;
    return busy ? kBusy : kHTTPStatus_InternalServerError;
  }
  WatchInterface(request.connection);
  request.connection.didRecord = true;
  return kHTTPStatus_OK;
}

}  // namespace

HTTPStatus requestProcessAnnounce(Request& request) {
  AP_LOG(gServerLog, kLogLevelNotice, "Announce (%##a)\n", request.peer());
  AirPlayReceiverConnection& connection = request.connection;
  if (!request.HasContentType(kMIMEType_SDP)) return kHTTPStatus_NotAcceptable;
  if (connection.didAnnounce) return kHTTPStatus_MethodNotValidInThisState;
  ReleaseSupersededSession(connection);
  AirPlayReceiverServerHijackConnection(connection);

  const auto parsed = ParseAnnouncement(AsText(request.body));
  if (const auto* error = std::get_if<AnnouncementError>(&parsed)) {
    return *error == AnnouncementError::kNoSession ? kHTTPStatus_SessionNotFound : kHTTPStatus_NotAcceptable;
  }
  const auto& announcement = std::get<Announcement>(parsed);
  if (announcement.sessionID) connection.clientSessionID = *announcement.sessionID;
  if (announcement.clientName) SetClientName(connection, *announcement.clientName);
  connection.announced = announcement.audio;
  connection.didAnnounce = true;
  return kHTTPStatus_OK;
}

HTTPStatus requestProcessSetup(Request& request) {
  return request.HasPlistContentType() ? SetupWithPlist(request) : SetupWithTransport(request);
}

HTTPStatus requestProcessSetPeers(Request& request) {
  AP_LOG(gServerLog, kLogLevelNotice, "SetPeers (%##a)\n", request.peer());
  const AirPlayReceiverSessionRef& session = request.connection.session;
  if (!session) return kHTTPStatus_SessionNotFound;
  const std::optional<Value> peers = CFCreateWithPlistBytes(request.body, CFTypeID::kArray);
  if (!peers) return kHTTPStatus_ParameterNotUnderstood;
  return AirPlayReceiverSessionSetPeers(*session, *peers->As<Array>()) ? kHTTPStatus_BadRequest
                                                                       : kHTTPStatus_OK;
}

HTTPStatus requestProcessRecord(Request& request) {
  AP_LOG(gServerLog, kLogLevelNotice, "Record (%##a)\n", request.peer());
  // Told before the audio thread starts reading, so that it applies from the first packet on. Not every
  // sender says it.
  AirPlayFlushPoint start;
  uint16_t seq = 0;
  if (HTTPParseRTPInfo(request.header.Text(), &seq, &start.ts) == kNoErr) {
    start.seq = seq;
    request.connection.session->audio.ExpectStart(start);
  }
  AirPlayReceiverSessionStart(*request.connection.session, [pending = PendingRequest(request)](OSStatus err) {
    pending.Answer([err](Request& later) { return AnswerRecord(later, err); });
  });
  return kHTTPStatus_Pending;
}

HTTPStatus requestProcessTearDown(Request& request) {
  AP_LOG(gServerLog, kLogLevelNotice, "TearDown (%##a)\n", request.peer());
  const std::optional<Dictionary> streams = request.BodyDictionary();
  AP_LOG(gServerLog, kLogLevelTrace, "Teardown %?@\n", LogCategoryEnabled(gServerLog, kLogLevelVerbose),
         streams);
  const AirPlayReceiverSessionRef& session = request.connection.session;
  if (!session || AirPlayReceiverSessionTearDown(*session, streams, kNoErr)) {
    ReleaseSession(request.connection);
  }
  return kHTTPStatus_OK;
}

}  // namespace airplay

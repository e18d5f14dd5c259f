// The properties and commands that a session answers itself.

#include "airplay/receiver/log_categories.h"
#include "airplay/receiver/session/session.h"
#include "airplay/receiver/session/session_streams.h"
#include "airplay/support/value/containers.h"
#include "airplay/support/value/conversions.h"

namespace airplay {
namespace {

OSStatus SetTimelineOffset(AirPlayReceiverSession& session, const Value& milliseconds) {
  constexpr int64_t kNominalRate = 44100;
  constexpr int64_t kMaxSamples = 500;
  OSStatus err = kNoErr;
  const int64_t value = CFGetInt64Ranged(milliseconds, INT32_MIN, INT32_MAX, &err);
  if (err) return err;
  const int64_t samples = value * kNominalRate / 1000;
  if (samples < -kMaxSamples || samples > kMaxSamples) return kRangeErr;
  session.server.RelativeTimeOffset() = static_cast<int32_t>(samples);
  UpdateLatencyOffset(session);
  return kNoErr;
}

OSStatus ModesChanged(AirPlayReceiverSession& session, DictionaryView params) {
  if (!params) return kParamErr;
  AirPlayModeState state;
  AP_RETURN_IF_ERROR(AirPlayReceiverSessionMakeModeStateFromDictionary(*params, state));
  AP_LOG(gCoreLog, kLogLevelNotice,
         "Modes changed: screen %s, mainAudio %s, speech %s (%s), phone %s, turns %s\n",
         AirPlayEntityToString(state.screen), AirPlayEntityToString(state.mainAudio),
         AirPlayEntityToString(state.speech.entity), AirPlaySpeechModeToString(state.speech.mode),
         AirPlayEntityToString(state.phoneCall), AirPlayEntityToString(state.turnByTurn));
  session.delegate.modesChanged_f(state);
  return kNoErr;
}

OSStatus RequestUI(AirPlayReceiverSession& session, DictionaryView params) {
  AP_LOG(gCoreLog, kLogLevelNotice, "Request accessory UI\n");
  session.delegate.requestUI_f(CFDictionaryCopyCString(params, "url"));
  return kNoErr;
}

OSStatus UpdateFeedback(AirPlayReceiverSession& session, Dictionary* response) {
  const std::optional<StreamParameters> stream = session.audio.snapshot().stream;
  if (!stream || !response) return kNoErr;
  const Dictionary feedback = {{"type", static_cast<uint32_t>(stream->type)},
                               {"sr", static_cast<double>(stream->sampleRate)}};
  response->Set("streams", Array{feedback});
  return kNoErr;
}

OSStatus DidReceiveData(AirPlayReceiverSession& session, DictionaryView params) {
  const Value* data = params.Find("params");
  if (session.remoteControlSessions.empty() || !data) return kParamErr;
  const auto streamID = static_cast<uint64_t>(CFDictionaryGetInt64(params, "X-Apple-StreamID"));
  const auto entry = session.remoteControlSessions.find(streamID);
  if (entry == session.remoteControlSessions.end()) return kStateErr;
  if (entry->second.clientTypeUUID != kMediaRemoteClientTypeUUID) return kParamErr;
  return session.server.sessionMgr.RouteMessage(session, streamID, entry->second, *data);
}

}  // namespace

PropertyAnswer AirPlayReceiverSessionCopyProperty(AirPlayReceiverSession& session, std::string_view property,
                                                  ValueView qualifier) {
  if (property == "transportType") return {session.params.transportType};
  return AirPlayReceiverSessionPlatformCopyProperty(session, property, qualifier);
}

OSStatus AirPlayReceiverSessionSetProperty(AirPlayReceiverSession& session, std::string_view property,
                                           ValueView qualifier, const Value& value) {
  if (property == "timelineOffset") return SetTimelineOffset(session, value);
  return AirPlayReceiverSessionPlatformSetProperty(session, property, value, qualifier);
}

OSStatus AirPlayReceiverSessionControl(AirPlayReceiverSession& session, std::string_view command,
                                       ValueView qualifier, DictionaryView params, Dictionary* response) {
  const AirPlayReceiverSessionDelegate& delegate = session.delegate;
  if (command == "modesChanged" && delegate.modesChanged_f) return ModesChanged(session, params);
  if (command == "requestUI" && delegate.requestUI_f) return RequestUI(session, params);
  if (command == "updateFeedback") return UpdateFeedback(session, response);
  if (command == "didReceiveData") return DidReceiveData(session, params);
  if (command == "hidSetInputMode" && delegate.control_f) {
    AP_LOG(gCoreLog, kLogLevelNotice, "Set HIDInputMode\n");
  }
  if (command == "iAPSendMessage" && delegate.control_f) {
    AP_LOG(gCoreLog, kLogLevelNotice, "iAP Send Message\n");
  }
  return AirPlayReceiverSessionPlatformControl(session, command, qualifier, params, response);
}

}  // namespace airplay

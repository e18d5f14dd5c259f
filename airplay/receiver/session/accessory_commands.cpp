#include "airplay/receiver/session/accessory_commands.h"

#include <utility>

#include "airplay/support/text/printf.h"

namespace airplay {
namespace {

using Completion = AirPlayReceiverSessionCommandCompletion;

OSStatus Send(AirPlayReceiverSession& session, const char* type, std::optional<Dictionary> params,
              Completion completion) {
  Dictionary request = {{"type", type}};
  if (params) request.Set("params", std::move(*params));
  return AirPlayReceiverSessionSendCommand(session, request, std::move(completion));
}

}  // namespace

OSStatus AirPlayReceiverSessionChangeModes(AirPlayReceiverSession& session, const AirPlayModeChanges& changes,
                                           std::optional<std::string_view> reason, Completion completion) {
  Dictionary modes;
  AP_RETURN_IF_ERROR(AirPlayCreateModesDictionary(changes, reason, modes));
  return Send(session, "changeModes", std::move(modes), std::move(completion));
}

OSStatus AirPlayReceiverSessionChangeAppState(AirPlayReceiverSession& session, AirPlaySpeechMode speech,
                                              AirPlayTriState phoneCall, AirPlayTriState turnByTurn,
                                              std::optional<std::string_view> reason, Completion completion) {
  return AirPlayReceiverSessionChangeModes(
      session, {.speech = speech, .phoneCall = phoneCall, .turnByTurn = turnByTurn}, reason,
      std::move(completion));
}

OSStatus AirPlayReceiverSessionChangeResourceMode(AirPlayReceiverSession& session, AirPlayResourceID resource,
                                                  const AirPlayResourceChange& change,
                                                  std::optional<std::string_view> reason,
                                                  Completion completion) {
  if (resource != AirPlayResourceID::kMainScreen && resource != AirPlayResourceID::kMainAudio) {
    return kParamErr;
  }
  AirPlayModeChanges changes;
  (resource == AirPlayResourceID::kMainScreen ? changes.screen : changes.mainAudio) = change;
  return AirPlayReceiverSessionChangeModes(session, changes, reason, std::move(completion));
}

OSStatus AirPlayReceiverSessionRequestSiriAction(AirPlayReceiverSession& session, int32_t action,
                                                 Completion completion) {
  return Send(session, "requestSiri", Dictionary{{"siriAction", action}}, std::move(completion));
}

OSStatus AirPlayReceiverSessionRequestUI(AirPlayReceiverSession& session, std::optional<std::string_view> url,
                                         Completion completion) {
  std::optional<Dictionary> params;
  if (url) params = Dictionary{{"url", *url}};
  return Send(session, "requestUI", std::move(params), std::move(completion));
}

OSStatus AirPlayReceiverSessionSetNightMode(AirPlayReceiverSession& session, bool nightMode,
                                            Completion completion) {
  return Send(session, "setNightMode", Dictionary{{"nightMode", nightMode}}, std::move(completion));
}

OSStatus AirPlayReceiverSessionSetLimitedUI(AirPlayReceiverSession& session, bool limitedUI,
                                            Completion completion) {
  return Send(session, "setLimitedUI", Dictionary{{"limitedUI", limitedUI}}, std::move(completion));
}

OSStatus AirPlayReceiverSessionSendHIDReport(AirPlayReceiverSession& session, uint32_t deviceID,
                                             ByteView report) {
  return AirPlayReceiverSessionSendCommand(
      session,
      {{"type", "hidSendReport"}, {"uuid", StringF("%X", deviceID)}, {"hidReport", Value::Data(report)}});
}

}  // namespace airplay

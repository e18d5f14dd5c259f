// "/command": a remote control's orders for the master session, and data for a relay.

#include <utility>

#include "airplay/receiver/audio/volume.h"
#include "airplay/receiver/log_categories.h"
#include "airplay/receiver/server/requests/handlers.h"
#include "airplay/receiver/session/session_playback.h"
#include "airplay/receiver/wire/supported_commands.h"

namespace airplay {
namespace {

// Logs the failure and hands the status back, so that callers can log and return in one statement.
// The status and the error are separate: the sender sees just the first.
HTTPStatus CommandFailed(const Value& type, HTTPStatus status, OSStatus err) {
  AP_LOG(gServerLog, kLogLevelNotice, "### Command from Client Identifier '%@' failed: %#m, %#m\n", type,
         status, err);
  return status;
}

HTTPStatus DataFailed(HTTPStatus status, OSStatus err) {
  AP_LOG(gServerLog, kLogLevelNotice, "### Command processing failed with error %#m\n", err);
  return status;
}

HTTPStatus RunCommand(Request& request, const Value& type, DictionaryView params) {
  AP_LOG(gServerLog, kLogLevelInfo, "Received command: '%@'\n", type);
  // Orders go to the master session, which need not be the session of the connection they came in
  // on.
  const AirPlayReceiverSessionRef master = request.server.sessionMgr.CopyMasterSession();
  if (!master) return CommandFailed(type, kHTTPStatus_BadRequest, kStateErr);

  // Stays in place for an unknown command and for "updateMRSupportedCommands" without params, and
  // both then answer 400.
  OSStatus err = kParamErr;
  if (type == "mute") {
    err = AirPlayReceiverSessionPlatformSetProperty(*master, "volume", kAirTunesSilenceVolumeDB);
  } else if (type == "pause") {
    err = PauseAnchoredStream(*master);
  } else if (type != "updateMRSupportedCommands") {
    AP_LOG(gServerLog, kLogLevelNotice, "Unknow command: '%@'\n", type);
  } else if (params) {
    const Array* commands = ValueView(params.Find("mrSupportedCommandsFromSender")).As<Array>();
    // A missing list is logged as an error but answered with 200, without a plist.
    if (!commands) return CommandFailed(type, kHTTPStatus_OK, kNotFoundErr);
    err = AirPlayReceiverSessionSetProperty(
        *master, "SupportedUIElements", {},
        ParseSupportedCommands(*commands, master->monitor.isLiveBroadcast()));
  }
  return err ? CommandFailed(type, kHTTPStatus_BadRequest, err) : request.AnswerPlist(Dictionary());
}

HTTPStatus RelayData(Request& request, DictionaryView params) {
  uint64_t streamID = 0;
  // The master session must be active, yet the data goes to this connection's own session. The
  // stream ID comes from a header, not from the body, and has to parse as a decimal number.
  if (!request.server.sessionMgr.IsMasterSessionActive() || !params ||
      HTTPScanFHeaderValue(request.header.Text(), "X-Apple-StreamID", "%llu", &streamID) != 1) {
    return DataFailed(kHTTPStatus_BadRequest, kParamErr);
  }
  const Dictionary data = {{"X-Apple-StreamID", streamID}, {"params", *params}};
  Dictionary answer;
  const OSStatus err =
      AirPlayReceiverSessionControl(*request.connection.session, "didReceiveData", {}, data, &answer);
  // Unlike RunCommand, this sends the session's own answer back.
  return err ? DataFailed(kHTTPStatus_InternalServerError, err) : request.AnswerPlist(std::move(answer));
}

}  // namespace

HTTPStatus requestProcessCommand(Request& request) {
  AP_LOG(gServerLog, kLogLevelInfo, "Command (%##a)\n", request.peer());
  if (!request.connection.session) return DataFailed(kHTTPStatus_SessionNotFound, kStateErr);
  const std::optional<Dictionary> command = request.BodyDictionary();
  // An empty body is refused separately, even if it was read as an empty dictionary.
  if (!command || request.body.empty()) return DataFailed(kHTTPStatus_BadRequest, kParamErr);

  const DictionaryView params = command->Find("params");
  const Value* type = command->Find("type");
  // The type decides the route: a string is a command, while a missing type or one of another kind
  // means data for the relay.
  return type && type->As<std::string>() ? RunCommand(request, *type, params) : RelayData(request, params);
}

}  // namespace airplay

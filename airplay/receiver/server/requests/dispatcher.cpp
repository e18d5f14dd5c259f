#include "airplay/receiver/server/requests/dispatcher.h"

#include "airplay/receiver/log_categories.h"
#include "airplay/receiver/server/requests/authorization.h"
#include "airplay/receiver/server/requests/handlers.h"
#include "airplay/receiver/version.h"
#include "airplay/receiver/wire/content_types.h"
#include "airplay/support/http/http_log.h"
#include "airplay/support/text/compare.h"

namespace airplay {
namespace {

using Connection = AirPlayReceiverConnection;

HTTPStatus Accept(Request&) { return kHTTPStatus_OK; }
HTTPStatus NotFound(Request&) { return kHTTPStatus_NotFound; }

HTTPStatus requestProcessOptions(Request& request) {
  // PAUSE and PUT are not served, but senders expect to see them here.
  HTTPHeader_AddField(
      request.response.header, "Public",
      "ANNOUNCE, SETUP, RECORD, PAUSE, FLUSH, FLUSHBUFFERED, TEARDOWN, OPTIONS, POST, GET, PUT");
  return kHTTPStatus_OK;
}

struct Route {
  std::string_view method;
  std::string_view pathSuffix;  // Empty for any path.
  HTTPStatus (*handler)(Request&);
  bool Connection::*precondition = nullptr;
};

// The first match wins; case does not count.
constexpr Route kRoutes[] = {
    {"OPTIONS", "", requestProcessOptions},
    {"FLUSH", "", requestProcessFlush, &Connection::didRecord},
    {"FLUSHBUFFERED", "", requestProcessFlushBuffered},
    {"SET_PARAMETER", "", requestProcessSetParameter, &Connection::didAudioSetup},
    {"GET_PARAMETER", "", requestProcessGetParameter, &Connection::didAudioSetup},
    {"ANNOUNCE", "", requestProcessAnnounce},
    {"SETRATEANCHORTIME", "", requestProcessSetRateAndAnchorTime},
    {"SETPEERS", "", requestProcessSetPeers},
    {"RECORD", "", requestProcessRecord, &Connection::didAudioSetup},
    {"SETUP", "", requestProcessSetup},
    {"TEARDOWN", "", requestProcessTearDown},
    {"GET", "/info", requestProcessInfo},
    {"GET", "/configured", Accept},
    {"GET", "", NotFound},
    {"POST", "/command", requestProcessCommand},
    {"POST", "/configure", requestProcessConfigure},
    {"POST", "/diag-info", Accept},
    {"POST", "/feedback", requestProcessFeedback},
    {"POST", "/info", requestProcessInfo},
    {"POST", "/audioMode", requestProcessAudioMode},
    {"POST", "/pair-pin-start", Accept},
    {"POST", "/pair-setup", requestProcessPairSetup},
    {"POST", "/pair-verify", requestProcessPairVerify},
    {"POST", "/pair-add", requestProcessPairAdd},
    {"POST", "/pair-remove", requestProcessPairRemove},
    {"POST", "/pair-list", requestProcessPairList},
    {"POST", "/configured", Accept},
    {"POST", "", NotFound},
};

bool Matches(const Request& request, std::string_view method, std::string_view pathSuffix = "") {
  return EqualsIgnoringCase(request.header.Method(), method) && request.PathEndsWith(pathSuffix);
}

// Senders repeat these every few seconds just to be heard.
bool IsKeepAlive(const Request& request) {
  return Matches(request, "OPTIONS") || Matches(request, "POST", "/feedback");
}

bool IsLogged(const Request& request) {
  return !IsKeepAlive(request) || LogCategoryEnabled(gHTTPLog, kLogLevelChatty);
}

void LearnAboutSender(Request& request) {
  Connection& connection = request.connection;
  if (connection.session) connection.session->monitor.BumpActivityCount();
  HTTPScanFHeaderValue(request.header.Text(), "X-Apple-Device-ID", "%llx", &connection.clientDeviceID);
  if (connection.clientDeviceID == 0) connection.clientDeviceID = SockAddrToDeviceID(*request.peer());
  if (connection.clientName.empty()) {
    SetClientName(connection, request.header.Field("X-Apple-Client-Name").value_or(""));
  }
}

void LearnRemoteControl(const Request& request) {
  AirTunesDACPClient* client = request.server.dacpClient.get();
  if (!client || !request.connection.didAudioSetup) return;
  const std::string_view header = request.header.Text();
  if (uint64_t id = 0; HTTPScanFHeaderValue(header, "DACP-ID", "%llX", &id) == 1) client->SetDACPID(id);
  if (uint32_t id = 0; HTTPScanFHeaderValue(header, "Active-Remote", "%u", &id) == 1) {
    client->SetActiveRemoteID(id);
  }
}

HTTPStatus Dispatch(Request& request) {
  if (request.PathEndsWith("/logs")) return kHTTPStatus_NotFound;
  if (const HTTPStatus status = CheckRequestAuthorization(request); status != kHTTPStatus_OK) return status;
  LearnRemoteControl(request);
  for (const Route& route : kRoutes) {
    if (!Matches(request, route.method, route.pathSuffix)) continue;
    if (route.precondition && !(request.connection.*route.precondition)) {
      return kHTTPStatus_MethodNotValidInThisState;
    }
    return route.handler(request);
  }
  return kHTTPStatus_NotImplemented;
}

OSStatus StartResponse(HTTPMessage& response, std::string_view protocol, HTTPStatus status) {
  AP_RETURN_IF_ERROR(HTTPHeader_InitResponse(response.header, protocol, status));
  return HTTPMessageSetBodyLength(response, 0);
}

// Senders keep a connection with a session quiet for long stretches, and the session times out by itself.
// A sender asked for a password or a setup code, or one that has asked for the code to be shown, waits for
// its user.
std::chrono::nanoseconds IdleTimeout(const Request& request, HTTPStatus status) {
  constexpr auto kUserTimeout = std::chrono::minutes(1);
  const Connection& connection = request.connection;
  if (connection.session) return kHTTPConnectionIdleForever;
  const bool askingUser = status == kHTTPStatus_Unauthorized ||
                          status == kHTTPStatus_ConnectionAuthorizationRequired ||
                          connection.pairing.pairSetupSessionHomeKit ||
                          (status == kHTTPStatus_OK && Matches(request, "POST", "/pair-pin-start"));
  return askingUser ? kUserTimeout : kHTTPConnectionPeerTimeout;
}

OSStatus FinishResponse(const Request& request, std::string_view protocol, HTTPStatus status) {
  HTTPHeader& header = request.response.header;
  if (status != kHTTPStatus_OK) AP_RETURN_IF_ERROR(StartResponse(request.response, protocol, status));
  // RTSP takes a missing length for zero, whereas an HTTP client would wait for the connection to close.
  if ((status != kHTTPStatus_OK || protocol == kHTTPProtocol) && !header.Field("Content-Length")) {
    HTTPHeader_AddField(header, "Content-Length", "0");
  }
  HTTPHeader_AddFieldF(header, "Server", "AirTunes/%s", kAirPlaySourceVersion);
  if (status == kHTTPStatus_Unauthorized) {
    HTTPHeader_AddField(header, "WWW-Authenticate", MakeDigestChallenge(request.server));
  }
  if (const auto sequence = request.header.Field("CSeq")) HTTPHeader_AddField(header, "CSeq", *sequence);
  return header.firstErr;
}

// Sends the answer of a handler, now or later.
OSStatus SendAnswer(Request& request, HTTPStatus status) {
  AirPlayReceiverConnection& connection = request.connection;
  const HTTPHeader& header = request.header;
  const std::string_view protocol = connection.httpCnx.delegate.httpProtocol;
  connection.httpCnx.idleTimeout = IdleTimeout(request, status);
  OSStatus err = FinishResponse(request, protocol, status);
  if (!err && IsLogged(request)) {
    LogHTTP(&gHTTPLog, &gHTTPLog, request.response.header.Text(), request.response.Body());
  }
  if (!err) err = HTTPConnectionSendResponse(connection.httpCnx);
  AP_LOG(gServerLog, kLogLevelTrace, "******** method:'%s' path:'%s' (err:%#m status:%d)\n", header.Method(),
         header.Path(), err, status);
  return err;
}

}  // namespace

PendingRequest::PendingRequest(const Request& request)
    : connection_(
          std::any_cast<std::shared_ptr<AirPlayReceiverConnection>>(request.connection.httpCnx.context)),
      http_(request.connection.httpCnx.shared_from_this()) {}

void PendingRequest::Answer(const std::function<HTTPStatus(Request&)>& answer) const {
  if (!http_->pump.IsRunning()) return;
  Request request(*connection_, *http_->requestMsg);
  if (SendAnswer(request, answer(request))) HTTPConnectionClose(*http_);
}

OSStatus HandleHTTPConnectionMessage(AirPlayReceiverConnection& connection, const HTTPMessage& message) {
  Request request(connection, message);
  const HTTPHeader& header = request.header;
  AP_LOG(gServerLog, kLogLevelTrace, "method:'%s' path:'%s'\n", header.Method(), header.Path());
  const std::string_view protocol =
      strnicmp_prefix(header.Protocol(), "HTTP") == 0 ? kHTTPProtocol : kRTSPProtocol;
  connection.httpCnx.delegate.httpProtocol = protocol;
  if (IsLogged(request)) LogHTTP(&gHTTPLog, &gHTTPLog, header.Text(), request.body);
  LearnAboutSender(request);

  AP_RETURN_IF_ERROR(StartResponse(request.response, protocol, kHTTPStatus_OK));
  const HTTPStatus status = Dispatch(request);
  return status == kHTTPStatus_Pending ? kNoErr : SendAnswer(request, status);
}

}  // namespace airplay

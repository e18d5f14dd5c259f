// Pairing, the switch to encryption, and the administration of a home's controllers.

#include <utility>

#include "airplay/receiver/log_categories.h"
#include "airplay/receiver/server/device_description.h"
#include "airplay/receiver/server/pairing_delegate.h"
#include "airplay/receiver/server/receiver_platform.h"
#include "airplay/receiver/server/requests/handlers.h"
#include "airplay/receiver/session/pairing_transport.h"
#include "airplay/receiver/wire/content_types.h"
#include "airplay/support/text/number_text.h"

namespace airplay {
namespace {

// The labels are named from the sender's side, so we read with its write key.
constexpr ChannelKeyLabels kControlKeys = {"Control-Salt", "Control-Write-Encryption-Key",
                                           "Control-Read-Encryption-Key"};
constexpr uint32_t kFirstVersionWithHomeKitPairing = 2003000;

std::optional<PairingType> ReadPairingType(const Request& request) {
  int type = 0;
  if (HTTPScanFHeaderValue(request.header.Text(), "X-Apple-HKP", "%d", &type) != 1) return std::nullopt;
  return static_cast<PairingType>(type);
}

bool IsHomeKit(PairingType type) {
  return type == PairingType::kHomeKit || type == PairingType::kHomeKitAdmin;
}

OSStatus CreateIdentifiedSession(AirPlayReceiverServer& server, PairingSessionType kind,
                                 SharedKeyStoreAccessGroup group, PairingSessionRef& session) {
  PairingIdentity identity;
  AP_RETURN_IF_ERROR(AirPlayCopyHomeKitPairingIdentity(server, identity));
  session = CreatePairingSession(server, kind, group);
  PairingSessionSetIdentifier(*session, identity.identifier);
  return kNoErr;
}

void HandlePairVerifyHomeKitCompletion(AirPlayReceiverConnection& connection) {
  ConnectionPairing& pairing = connection.pairing;
  NetTransportRef transport;
  if (const OSStatus err =
          MakePairedTransport(*pairing.pairVerifySessionHomeKit, kControlKeys, gHTTPLog, transport)) {
    pairing.pairVerifySessionHomeKit.reset();
    AP_LOG(gServerLog, kLogLevelWarning, "### Pair-verify HK completion failed: %#m\n", err);
    return;
  }
  HTTPConnectionSetTransportDelegate(connection.httpCnx, std::move(transport));
  pairing.pairingVerified = true;
  pairing.pairingVerifiedAsHomeKit |= IsHomeKit(pairing.pairVerifyType);
  pairing.pairingVerifiedAsHomeKitAdmin |= pairing.pairVerifyType == PairingType::kHomeKitAdmin;
  AP_LOG(gServerLog, kLogLevelNotice, "Pair-verify HK succeeded\n");
}

// The exchange's last message still goes out in clear; everything behind it is encrypted.
HTTPStatus AnswerAndEncrypt(Request& request, const Bytes& reply) {
  const HTTPStatus status = request.Answer(kMIMEType_Binary, reply);
  if (status == kHTTPStatus_OK) {
    request.response.completion = [&connection = request.connection](HTTPMessage&) {
      HandlePairVerifyHomeKitCompletion(connection);
    };
  }
  return status;
}

HTTPStatus PairSetupFailed(HTTPStatus status, OSStatus err) {
  AP_LOG(gServerLog, kLogLevelWarning, "### Control pair-setup HK failed: %#m\n", err);
  return status;
}

HTTPStatus PairVerifyFailed(HTTPStatus status, OSStatus err) {
  AP_LOG(gServerLog, kLogLevelWarning, "### Control pair-verify HK failed: %d, %#m\n", status, err);
  return status;
}

void ReportOldSender(const Request& request) {
  const std::string_view agent = request.header.Field("User-Agent").value_or("");
  const size_t slash = agent.find('/');
  if (slash == std::string_view::npos ||
      TextToSourceVersion(agent.substr(slash + 1)) < kFirstVersionWithHomeKitPairing) {
    AP_LOG(gServerLog, kLogLevelWarning, "### Reporting incompatible sender: '%s'\n", agent);
  }
}

OSStatus BeginPairVerify(AirPlayReceiverConnection& connection, PairingType type) {
  ConnectionPairing& pairing = connection.pairing;
  const auto group =
      IsHomeKit(type) ? kSharedKeyStoreAccessGroup_HomeKit : kSharedKeyStoreAccessGroup_AirPlay;
  AP_RETURN_IF_ERROR(CreateIdentifiedSession(connection.server, kPairingSessionType_VerifyServer, group,
                                             pairing.pairVerifySessionHomeKit));
  pairing.pairVerifyType = type;
  if (type == PairingType::kHomeKitAdmin) {
    PairingSessionSetACL(*pairing.pairVerifySessionHomeKit, Dictionary{{kPairingACL_Admin, true}});
  }
  return kNoErr;
}

HTTPStatus ProcessPairingRequest(Request& request, PairingSessionType kind, PairingSessionRef& session) {
  if (!session) session = CreatePairingSession(request.server, kind, kSharedKeyStoreAccessGroup_HomeKit);
  Bytes reply;
  bool done = false;
  if (const OSStatus err = PairingSessionExchange(*session, request.body, reply, done)) {
    AP_LOG(gServerLog, kLogLevelWarning, "### Control pair-admin (type %s) failed: %#m\n",
           PairingSessionTypeToString(kind), err);
    return kHTTPStatus_InternalServerError;
  }
  if (done) {
    session.reset();
    AP_LOG(gServerLog, kLogLevelNotice, "Admin pairing operation (type %s) is done.\n",
           PairingSessionTypeToString(kind));
  }
  return request.Answer(kMIMEType_Binary, reply);
}

}  // namespace

HTTPStatus requestProcessPairSetup(Request& request) {
  const PairingType type = ReadPairingType(request).value_or(PairingType::kUnspecified);
  AP_LOG(gServerLog, kLogLevelNotice, "Control pair-setup HK (%##a), type %d \n", request.peer(), type);
  const std::string password = AirPlayReceiverServerCopyText(request.server, "Password");
  if (type == PairingType::kUnspecified && !password.empty()) {
    return PairSetupFailed(kHTTPStatus_Forbidden, kSecurityRequiredErr);
  }

  ConnectionPairing& pairing = request.connection.pairing;
  PairingSessionRef& session = pairing.pairSetupSessionHomeKit;
  if (!session) {
    const OSStatus err = CreateIdentifiedSession(request.server, kPairingSessionType_SetupServer,
                                                 kSharedKeyStoreAccessGroup_AirPlay, session);
    if (err) return PairSetupFailed(kHTTPStatus_InternalServerError, err);
    PairingSessionSetSetupCode(*session,
                               password.empty() ? request.server.platform.constants.setupCode : password);
  }
  if (type == PairingType::kTransient) PairingSessionSetFlags(*session, kPairingFlag_Transient);

  Bytes reply;
  bool done = false;
  if (const OSStatus err = PairingSessionExchange(*session, request.body, reply, done)) {
    return PairSetupFailed(kHTTPStatus_ConnectionAuthorizationRequired, err);
  }
  if (done && type == PairingType::kTransient) {
    pairing.pairVerifySessionHomeKit = std::exchange(session, nullptr);
    pairing.pairVerifyType = type;
    return AnswerAndEncrypt(request, reply);
  }
  if (done) session.reset();
  return request.Answer(kMIMEType_Binary, reply);
}

HTTPStatus requestProcessPairVerify(Request& request) {
  ConnectionPairing& pairing = request.connection.pairing;
  const std::optional<PairingType> type = ReadPairingType(request);
  AP_LOG(gServerLog, kLogLevelNotice, "Control pair-verify (%##a) %d\n", request.peer(),
         pairing.pairingCount);
  ++pairing.pairingCount;
  AP_LOG(gServerLog, kLogLevelInfo, "pair-verify useHomeKitPairing %d pairingType %d\n", type.has_value(),
         type.value_or(PairingType::kUnspecified));
  if (!type) {
    ReportOldSender(request);
    return kHTTPStatus_Forbidden;
  }
  if (const OSStatus err =
          pairing.pairVerifySessionHomeKit ? kNoErr : BeginPairVerify(request.connection, *type)) {
    return PairVerifyFailed(kHTTPStatus_InternalServerError, err);
  }

  Bytes reply;
  bool done = false;
  if (const OSStatus err =
          PairingSessionExchange(*pairing.pairVerifySessionHomeKit, request.body, reply, done)) {
    return PairVerifyFailed(
        err == kNotPreparedErr ? kHTTPStatus_NetworkAuthenticationRequired : kHTTPStatus_BadRequest, err);
  }
  return done ? AnswerAndEncrypt(request, reply) : request.Answer(kMIMEType_Binary, reply);
}

HTTPStatus requestProcessPairAdd(Request& request) {
  return ProcessPairingRequest(request, kPairingSessionType_AddPairingServer,
                               request.connection.pairing.addPairingSession);
}

HTTPStatus requestProcessPairRemove(Request& request) {
  return ProcessPairingRequest(request, kPairingSessionType_RemovePairingServer,
                               request.connection.pairing.removePairingSession);
}

HTTPStatus requestProcessPairList(Request& request) {
  return ProcessPairingRequest(request, kPairingSessionType_ListPairingsServer,
                               request.connection.pairing.listPairingsSession);
}

}  // namespace airplay

/*
 * Decides whether a request may go ahead and makes the challenge for password logins. A short list
 * of paths is open to everyone. Other requests are judged by the home's access level if access
 * control is on, and by the password if it is off; the level for everyone on the network also ends
 * at the password check. The results of pairing and of a password login are kept on the
 * connection, so later requests there can pass without new credentials. Wrong passwords are
 * counted in a throttle that the platform's servers share.
 */
#include "airplay/receiver/server/requests/authorization.h"

#include <algorithm>
#include <span>

#include "airplay/receiver/log_categories.h"
#include "airplay/receiver/server/receiver_platform.h"
#include "airplay/support/http/authorization.h"
#include "airplay/support/store/shared_key_store.h"
#include "airplay/support/text/compare.h"

namespace airplay {
namespace {

// No secret: it only ties a nonce to this program. The server's random key is what makes it unforgeable.
constexpr std::string_view kNonceETag = "T3J2aWsgQWlyUGxheSByZWNlaXZlciBub25jZSB0YWc=";
// Limits how long a nonce may be used to log in. It doesn't end a login, which the connection
// remembers in its own flag.
constexpr uint32_t kNonceLifetimeSeconds = 30;

constexpr std::string_view kOpenPosts[] = {"/info",       "/pair-pin-start", "/pair-setup-pin",
                                           "/pair-setup", "/pair-verify",    "/perf"};
constexpr std::string_view kOpenGets[] = {"/info", "/log", "/logs"};
constexpr std::string_view kAdminPaths[] = {"/configure", "/pair-add", "/pair-remove", "/pair-list"};

bool PathEndsWithAny(const Request& request, std::span<const std::string_view> suffixes) {
  return std::any_of(suffixes.begin(), suffixes.end(),
                     [&request](auto suffix) { return request.PathEndsWith(suffix); });
}

// The method matters as well as the path: POST "/pair-setup" is open, while GET "/pair-setup" goes
// through the checks.
bool IsOpenToAll(const Request& request) {
  const std::string_view method = request.header.Method();
  return (EqualsIgnoringCase(method, "POST") && PathEndsWithAny(request, kOpenPosts)) ||
         (EqualsIgnoringCase(method, "GET") && PathEndsWithAny(request, kOpenGets));
}

HTTPStatus VerifyUserPassword(const Request& request, const std::string& password) {
  HTTPAuthorizationInfo info = {.serverScheme = kHTTPAuthorizationScheme_Digest,
                                .copyPasswordFunction =
                                    [&password](const HTTPAuthorizationInfo&, std::string& copy) {
                                      copy = password;
                                      return kHTTPStatus_OK;
                                    },
                                .isValidNonceFunction =
                                    [&request](const HTTPAuthorizationInfo& given) {
                                      // The verifier returns zero for a good nonce, hence the
                                      // negation.
                                      return !HTTPVerifyTimedNonce(given.requestNonce, kNonceLifetimeSeconds,
                                                                   kNonceETag,
                                                                   request.server.httpTimedNonceKey);
                                    },
                                .header = request.header.Text(),
                                .requestMethod = request.header.Method(),
                                .requestURL = request.header.URL()};
  const HTTPStatus status = HTTPVerifyAuthorization(info);

  AuthThrottle& throttle = request.server.platform.authThrottle;
  if (status == kHTTPStatus_OK) throttle.CountSuccess();
  // Only a result marked badMatch is counted as a failure. Other refusals keep their status and
  // leave the throttle alone. Once CountFailure returns true, the sender gets
  // kHTTPStatus_NotEnoughBandwidth instead of the verifier's status.
  return info.badMatch && throttle.CountFailure(UpTicks()) ? kHTTPStatus_NotEnoughBandwidth : status;
}

HTTPStatus CheckPassword(Request& request) {
  AirPlayReceiverConnection& connection = request.connection;
  // A verified pairing stands in for the password.
  if (connection.pairing.pairingVerified || connection.httpAuthentication_IsAuthenticated) {
    return kHTTPStatus_OK;
  }
  const std::string password = AirPlayReceiverServerCopyText(request.server, "Password");
  const HTTPStatus status = password.empty() ? kHTTPStatus_OK : VerifyUserPassword(request, password);
  // Also set when there is no password. While it is set, the test at the top lets requests on this
  // connection through.
  connection.httpAuthentication_IsAuthenticated = status == kHTTPStatus_OK;
  return status;
}

HTTPStatus CheckAccessLevel(Request& request, SharedKeyStoreAccessControlLevel level) {
  const ConnectionPairing& pairing = request.connection.pairing;
  switch (level) {
    case kAirPlayHomeKitAccessControlLevel_EveryoneOnNetwork:
      return CheckPassword(request);
    case kAirPlayHomeKitAccessControlLevel_Standard:
      return pairing.pairingVerifiedAsHomeKit ? kHTTPStatus_OK : kHTTPStatus_Forbidden;
    case kAirPlayHomeKitAccessControlLevel_AdminsOnly:
      return pairing.pairingVerifiedAsHomeKitAdmin ? kHTTPStatus_OK : kHTTPStatus_Forbidden;
    // A level that is not known here is refused, so a new one stays closed until it gets a case.
    default:
      return kHTTPStatus_Forbidden;
  }
}

HTTPStatus CheckHomeAccess(Request& request) {
  const ConnectionPairing& pairing = request.connection.pairing;
  const SharedKeyStoreAccessControlLevel level = SharedKeyStoreGetAccessControlLevel(&request.server);
  // Any level but the open one needs a verified pairing, whatever the path.
  if (level != kAirPlayHomeKitAccessControlLevel_EveryoneOnNetwork && !pairing.pairingVerified) {
    return kHTTPStatus_Forbidden;
  }

  // Admin paths need a home admin even at the level that lets everyone in, so they are settled
  // before the level is looked at.
  if (PathEndsWithAny(request, kAdminPaths)) {
    if (pairing.pairingVerifiedAsHomeKitAdmin) return kHTTPStatus_OK;
    AP_LOG(gServerLog, kLogLevelNotice,
           "### Rejecting HK admin request %s -- Home pair-verify %d Admin pair-verify %d\n",
           request.header.Path(), pairing.pairingVerifiedAsHomeKit, pairing.pairingVerifiedAsHomeKitAdmin);
    return kHTTPStatus_Forbidden;
  }

  const HTTPStatus status = CheckAccessLevel(request, level);
  // A password refusal has another status and is not logged as a home denial.
  if (status == kHTTPStatus_Forbidden) {
    AP_LOG(gServerLog, kLogLevelNotice,
           "### HK auth denied HKAccessControlLevel:%d  pairingVerifiedAsHomeKitAdmin:%d "
           "pairingVerifiedAsHomeKit:%d "
           "pairingVerified:%d\n",
           level, pairing.pairingVerifiedAsHomeKitAdmin, pairing.pairingVerifiedAsHomeKit,
           pairing.pairingVerified);
  }
  return status;
}

}  // namespace

HTTPStatus CheckRequestAuthorization(Request& request) {
  // Comes first because a sender must reach the pairing paths before it can be verified.
  if (IsOpenToAll(request)) return kHTTPStatus_OK;
  return SharedKeyStoreIsAccessControlEnabled(&request.server) ? CheckHomeAccess(request)
                                                               : CheckPassword(request);
}

// Uses the same tag and key as VerifyUserPassword; if they differed, no nonce sent out here would
// be accepted.
std::string MakeDigestChallenge(const AirPlayReceiverServer& server) {
  return R"(Digest realm="airplay", nonce=")" + HTTPMakeTimedNonce(kNonceETag, server.httpTimedNonceKey) +
         '"';
}

}  // namespace airplay

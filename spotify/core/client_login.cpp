#include "spotify/core/client_login.h"

#include "spotify/core/api_callbacks.h"
#include "spotify/core/api_frame.h"
#include "spotify/core/credentials_blob.h"

namespace orvik::spotify {
namespace {

// The value of LOGOUT_REQUESTED when the integration, not the client, wants the logout.
constexpr int kRequestedByIntegration = 1;

bool HasNetwork(const char* complaint_end) {
  if (connstat_has_connectivity(connstat_connectivity(_session->saved->connection_status))) return true;
  SP_LOG(kLogError, "No connection available for login%s", complaint_end);
  return false;
}

kSpError RequestLogin(const LoginCredentials& credentials) {
  _session->saved->login_request = credentials;
  client_logout();
  _session->saved->login_requested = true;
  return kSpErrorOk;
}

kSpError RequestLoginWithSecret(int32_t type, std::string_view user, std::string_view secret) {
  LoginCredentials credentials{.type = type, .user_name = FixedText<65>(user)};
  if (credentials.data.assign(AsBytes(secret))) return RequestLogin(credentials);
  SP_LOG(kLogError, "password is too long %zu %zu", secret.size(), kMaxCredentialSize);
  return kSpErrorBadArgument;
}

void LogNoBlob(const char* because) {
  SP_LOG(kLogWarning, "Can't invoke SpCallbackConnectionNewCredentials because %s", because);
  SP_LOG(kLogWarning, "Unable to create reusable login token");
}

}  // namespace

kSpError client_login_password(std::string_view user, std::string_view password) {
  return HasNetwork(".") ? RequestLoginWithSecret(kCredentialPassword, user, password) : kSpErrorLoginFailed;
}

kSpError client_login_token(std::string_view token) {
  return HasNetwork("") ? RequestLoginWithSecret(kCredentialAccessToken, {}, token) : kSpErrorLoginFailed;
}

kSpError client_login_blob(std::string_view user, std::string_view blob, std::string_view login_id) {
  if (user.empty() || blob.empty()) return kSpErrorFailed;
  if (!HasNetwork(".")) return kSpErrorLoginFailed;
  LoginCredentials credentials{.user_name = FixedText<65>(user), .login_id = FixedText<65>(login_id)};
  const int result = blob_decode_credentials(blob, _session->saved->config.device_id, user, credentials.data,
                                             credentials.type);
  if (result >= 0) return RequestLogin(credentials);
  SP_LOG(kLogError, "Parsing ZeroConf blob failed with code %d", result);
  return kSpErrorFailed;
}

kSpError client_logout() {
  if (_session->logged_in) {
    core_raise_event(CoreEventKind::LOGOUT_REQUESTED, kRequestedByIntegration);
  } else if (_session->saved->login_requested || _session->saved->login_in_progress) {
    return kSpErrorLoginInProgress;
  } else {
    core_raise_event(CoreEventKind::LOGGED_OUT);
  }
  _session->logout_phase = LogoutPhase::kRequested;
  return kSpErrorOk;
}

bool IsBlobTokenType(std::string_view token_type) { return token_type.empty() || token_type == "default"; }

kSpError client_login_by_token_type(std::string_view user, std::string_view blob, std::string_view login_id,
                                    std::string_view token_type) {
  if (IsBlobTokenType(token_type)) {
    SP_LOG(kLogInfo, "Blob");
    return client_rate_limit() ? kSpErrorRateLimited : client_login_blob(user, blob, login_id);
  }
  if (token_type == "accesstoken") {
    SP_LOG(kLogInfo, "OAuth");
    return client_rate_limit() ? kSpErrorRateLimited : client_login_token(blob);
  }
  SP_LOG(kLogError, "Unknown (%.*s)", SP_TEXT_ARGS(token_type));
  return kSpErrorBadArgument;
}

kSpError client_zeroconf_accept_credentials(std::string_view user, std::string_view blob,
                                            std::string_view client_key, std::string_view login_id,
                                            std::string_view token_type) {
  if (const kSpError error = client_api_guard()) return error;
  ClientSaved& saved = *_session->saved;
  const auto plain =
      IsBlobTokenType(token_type) ? zc_decrypt_blob(saved.crypto, client_key, blob) : std::string(blob);
  if (!plain) return kSpErrorBadCredentials;
  ZeroConfCredentials& handed = saved.zeroconf_login.emplace();
  handed.user_name = user;
  handed.blob = *plain;
  handed.login_id = login_id;
  handed.token_type = token_type;
  return kSpErrorOk;
}

const char* client_canonical_username_getter() {
  if (!_session || !_session->logged_in || _session->saved->session.user_name.empty()) return nullptr;
  return _session->saved->session.user_name.c_str();
}

void client_send_new_credentials(const ClientSaved& saved) {
  const SessionRecord& session = saved.session;
  if (session.credential.empty()) return LogNoBlob("no blob has been received");
  if (!FitsCredentialsBlob(session.credential_type))
    return LogNoBlob("the received blob has an invalid type");
  cb_connection_new_credentials(EncodeCredentialsBlob(session, saved.config.device_id).c_str(),
                                session.user_name.c_str());
}

}  // namespace orvik::spotify

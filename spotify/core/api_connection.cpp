// The public functions for login, connectivity and discovery. Credentials are traced by address only.

#include "spotify/connection/ap_conn.h"
#include "spotify/core/api_frame.h"
#include "spotify/core/client_login.h"
#include "spotify/core/sp_api.h"
#include "spotify/core/version.h"
#include "spotify/playback/device/device_alias.h"

namespace orvik::spotify {
namespace {

kSpError CheckLogin(bool has_arguments) {
  return Checks().Initialised().Rate().Require(has_arguments, kSpErrorMissingArgument);
}

kSpError client_login_zeroconf(const char* user, const char* blob, const char* client_key,
                               std::string_view login_id, std::string_view token_type) {
  if (const kSpError error = Checks().Guard().Rate().Require(user && blob, kSpErrorMissingArgument))
    return error;
  client_logout();
  std::optional<std::string> plain = blob;
  if (IsBlobTokenType(token_type)) {
    if (!client_key) return kSpErrorMissingArgument;
    plain = zc_decrypt_blob(_session->saved->crypto, client_key, blob);
  }
  if (!plain) {
    SP_LOG(kLogError, "Decrypting ZeroConf blob failed");
    return kSpErrorFailed;
  }
  SP_LOG(kLogInfo, "user: %s, token type: %.*s", user, SP_TEXT_ARGS(token_type));
  return client_login_by_token_type(user, *plain, login_id, token_type);
}

kSpError client_set_connectivity(int connectivity) {
  if (const kSpError error = client_api_guard()) return error;
  connstat_set_connectivity(_session->saved->connection_status, connectivity);
  core_raise_event(CoreEventKind::CONNECTIVITY, connectivity);
  return kSpErrorOk;
}

// Null after a login with a token.
const char* RequestedUserName() {
  if (!SpConnectionIsLoggedIn() || _session->saved->login_request.user_name.empty()) return nullptr;
  return _session->saved->login_request.user_name.c_str();
}

const char* FirstOf(const char* preferred, const char* other) { return preferred ? preferred : other; }

void FillAliases(const AliasTable& table, SpZeroConfVars& vars) {
  for (int index = 0; index < static_cast<int>(table.entries.size()); ++index) {
    const AliasEntry& alias = table.entries[index];
    if (alias.name.empty()) continue;
    vars.aliases[vars.alias_count++] = {alias_index_to_id(index), alias.flags & kSpDeviceFlagGroup,
                                        alias.name};
  }
}

kSpError client_zeroconf_vars(SpZeroConfVars& vars) {
  vars = {};
  const ConfigCopy& config = _session->saved->config;
  const char* public_key = zc_public_key(_session->saved->crypto);
  if (!public_key) return kSpErrorFailed;
  vars.publicKey = public_key;
  vars.deviceID = config.device_id;
  vars.remoteName = config.display_name;
  vars.deviceType = DeviceTypeName(config.device_type);
  vars.libraryVersion = kLibraryVersion;
  vars.groupStatus = config.device_flags & kSpDeviceFlagGroup ? "GROUP" : "NONE";
  vars.webserver_port = _session->webserver_port;
  vars.tokenType = config.scope == "streaming" ? "accesstoken" : "default";
  vars.clientID = config.client_id;
  vars.scope = config.scope;
  vars.availability = _session->saved->can_play ? "" : "UNAVAILABLE";
  vars.productID = config.product_id;
  FillAliases(config.aliases, vars);
  vars.supported_capabilities = config.capabilities.supported_capabilities;
  return kSpErrorOk;
}

}  // namespace

kSpError SpConnectionLoginPassword(const char* user, const char* password) {
  const ApiCall call(__func__, "%s, %p", Printable(user), password);
  const kSpError error = CheckLogin(user && password);
  return call.PumpAndReturn(error ? error : client_login_password(user, password));
}

kSpError SpConnectionLoginBlob(const char* user, const char* blob) {
  const ApiCall call(__func__, "%s, %p", Printable(user), blob);
  const kSpError error = CheckLogin(user && blob);
  return call.PumpAndReturn(error ? error : client_login_blob(user, blob, {}));
}

kSpError SpConnectionLoginOauthToken(const char* token) {
  const ApiCall call(__func__, "%p", token);
  const kSpError error = CheckLogin(token != nullptr);
  return call.PumpAndReturn(error ? error : client_login_token(token));
}

kSpError SpConnectionLoginZeroConf(const char* user, const char* blob, const char* client_key,
                                   const char* login_id, const char* token_type) {
  return ApiCall(__func__, "%s, %p, %p, %s, %s", Printable(user), blob, client_key, Printable(login_id),
                 Printable(token_type))
      .PumpAndReturn(
          client_login_zeroconf(user, blob, client_key, TextOrEmpty(login_id), TextOrEmpty(token_type)));
}

kSpError SpConnectionLogout() {
  const ApiCall call(__func__);
  const kSpError error = client_api_guard();
  return call.PumpAndReturn(error ? error : client_logout());
}

kSpError SpConnectionSetConnectivity(int connectivity) {
  return ApiCall(__func__, "%d", connectivity).PumpAndReturn(client_set_connectivity(connectivity));
}

int SpConnectionGetConnectivity() {
  return _session ? connstat_connectivity(_session->saved->connection_status) : 0;
}

bool SpConnectionIsLoggedIn() { return _session && _session->logged_in; }

const char* SpConnectionGetAckId() { return ""; }

const char* SpGetCanonicalUsername() {
  return ApiCall(__func__).Return(FirstOf(client_canonical_username_getter(), RequestedUserName()));
}

const char* SpGetLoginUsername() {
  return ApiCall(__func__).Return(FirstOf(RequestedUserName(), client_canonical_username_getter()));
}

uint64_t SpGetServerTime() { return _session ? apconn_server_time_ms(_session->access_point) : 0; }

kSpError SpZeroConfGetVars(SpZeroConfVars* vars_out) {
  const kSpError error = Checks()
                             .Initialised()
                             .Require(client_check_thread(), kSpErrorMultipleThreads)
                             .Require(vars_out != nullptr, kSpErrorMissingArgument);
  return error ? error : client_zeroconf_vars(*vars_out);
}

kSpError SpZeroConfAnnouncePause() {
  return ApiCall(__func__).PumpAndReturn(Checks().Guard().ThenRaise(CoreEventKind::MDNS_PAUSE));
}

kSpError SpZeroConfAnnounceResume() {
  return ApiCall(__func__).PumpAndReturn(Checks().Guard().ThenRaise(CoreEventKind::MDNS_RESUME));
}

}  // namespace orvik::spotify

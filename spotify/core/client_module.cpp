#include "spotify/core/client_module.h"

#include "spotify/core/api_callbacks.h"
#include "spotify/core/cache_restrictions.h"
#include "spotify/core/client_login.h"
#include "spotify/core/client_presets.h"
#include "spotify/core/log.h"

namespace orvik::spotify {
namespace {

constexpr int kNoDataGraceMs = 120000;

void LogInWithZeroConfCredentials(ClientState& client) {
  const ZeroConfCredentials handed = *std::exchange(client.saved->zeroconf_login, std::nullopt);
  const bool failed = client_login_by_token_type(handed.user_name, handed.blob, handed.login_id,
                                                 handed.token_type) != kSpErrorOk;
  if (client.timer_step_log) {
    client.timer_step_log(failed ? "login_blob_failed" : "parsed_login_blob", true, failed, handed.login_id);
  }
}

void CheckForMissingData(ClientState& client) {
  if (!client.playing || client.no_data_deadline_ms) return;
  if (connstat_is_connected(client.saved->connection_status)) return;
  if (cbuf_used(core_compressed_audio_buffer()) != 0) return;
  client.no_data_deadline_ms = core_now_ms() + kNoDataGraceMs;
  SP_LOG(kLogInfo, "No data to play, will pause playback if network is not reconnected within %dms",
         kNoDataGraceMs);
  cb_playback_notify(kSpPlaybackNotifyNoDataToPlay);
}

void SendLogin(ClientSaved& saved) {
  core_raise_event(CoreEventKind::AP_SET_SESSION, &saved.session, 0);
  core_raise_event(CoreEventKind::AP_LOGIN, &std::as_const(saved.login_request), 0);
  saved.login_requested = false;
  saved.login_in_progress = true;
  // At once: later in this pass the connection could still complete an earlier user's login.
  core_pump();
}

void CompleteLogout(ClientState& client) {
  client.logout_phase = LogoutPhase::kIdle;
  client.saved->login_in_progress = false;
  if (!std::exchange(client.logged_in, false)) return;
  client.preset = {};
  SP_LOG(kLogInfo, "Notifying kSpConnectionNotifyLoggedOut");
  cb_connection_notify(kSpConnectionNotifyLoggedOut);
  client.restart_pending = true;
}

int client_module_pump(ClientState& client) {
  // Whatever is waiting is for the next client.
  if (client.restart_pending) return 0;
  if (client.saved->zeroconf_login) LogInWithZeroConfCredentials(client);
  if (client.preset.resend_pending) SendPresetSubscription(client);
  CheckForMissingData(client);
  if (client.logout_phase == LogoutPhase::kIdle && client.saved->login_requested) SendLogin(*client.saved);
  if (client.logout_phase == LogoutPhase::kLoggedOut) CompleteLogout(client);
  return 0;
}

}  // namespace

std::optional<ClientSaved>& SavedRecord() {
  static std::optional<ClientSaved> saved;
  return saved;
}

int client_module_init(CoreModule& module) {
  auto* client = core_new<ClientState>(SavedRecord().value());
  if (!client || cache_restrictions_init() != 0) return kErrNoMemory;
  _session = client;
  client->saved->can_play = true;
  module.pump = [client] { return client_module_pump(*client); };
  module.on_event = [client](const CoreEvent& event) { client_notify_dispatch(*client, event); };
  return 0;
}

int client_module_shutdown(CoreModule&) {
  _session = nullptr;
  return 0;
}

}  // namespace orvik::spotify

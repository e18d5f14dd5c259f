// The one place where events become what the integration sees.

#include "spotify/connection/ap_conn.h"
#include "spotify/core/api_callbacks.h"
#include "spotify/core/cache_restrictions.h"
#include "spotify/core/client_login.h"
#include "spotify/core/client_module.h"
#include "spotify/core/log.h"
#include "spotify/playback/control/shared_state.h"
#include "spotify/playback/device/capabilities_log.h"
#include "spotify/playback/device/device_alias.h"
#include "spotify/playback/protocol/stop_kind.h"

// Logs the notification's name and sends it.
#define NOTIFY(event) Notify(event, #event)

namespace orvik::spotify {
namespace {

using enum CoreEventKind;

// What the integration is told of an internal error.
struct ErrorMapping {
  int internal;
  kSpError reported;
};

constexpr ErrorMapping kLoginRefusals[] = {
    {LoginRefusalError(12), kSpErrorBadCredentials},
    {LoginRefusalError(11), kSpErrorLoginRefusedReason11},
    {LoginRefusalError(9), kSpErrorLoginRefusedReason9},
    {LoginRefusalError(19), kSpErrorLoginRefusedReason19},
    {LoginRefusalError(0), kSpErrorLoginFailed},
    {kErrLoginRefusedUnknown, kSpErrorLoginFailed},
};
constexpr ErrorMapping kStreamErrors[] = {
    {-205, kSpErrorStreamRefused},
    {-204, kSpErrorStreamRefused},
    {-203, kSpErrorLoginRefusedReason9},
    {-202, kSpErrorRequestRateLimited},
};
constexpr ErrorMapping kContextErrors[] = {
    {HermesStatusError(504), kSpErrorRequestTimedOut},
    {kErrTimeout, kSpErrorRequestTimedOut},
    {HermesStatusError(503), kSpErrorRequestRateLimited},
    {kErrRateLimited, kSpErrorRequestRateLimited},
    {-202, kSpErrorRequestRateLimited},
};

kSpError Map(std::span<const ErrorMapping> table, int internal, kSpError otherwise) {
  for (const ErrorMapping& mapping : table) {
    if (mapping.internal == internal) return mapping.reported;
  }
  return otherwise;
}

void Notify(kSpPlaybackNotify event, const char* name) {
  SP_LOG(kLogInfo, "Notifying %s", name);
  cb_playback_notify(event);
}

void Notify(kSpConnectionNotify event, const char* name) {
  SP_LOG(kLogInfo, "Notifying %s", name);
  cb_connection_notify(event);
}

void OnConnectError(ClientState& client, int error) {
  if (error == kErrLoginReplaced) return;
  const int os_error = apconn_os_error(*client.access_point);
  const int delay_s = apconn_reconnect_delay_s(*client.access_point);
  const kSpError reported = Map(kLoginRefusals, error, kSpErrorConnectionLost);
  if (reported != kSpErrorConnectionLost) {
    client.saved->login_in_progress = false;
    client_logout();
  } else if (delay_s != kNoReconnect) {
    SP_LOG(kLogWarning,
           "SpCallbackConnectionNotify: event = kSpConnectionNotifyTemporaryError, (underlying Spotify error "
           "= %d, "
           "underlying OS error = %d, reconnect attempt in %d seconds)",
           error, os_error, delay_s);
    return cb_connection_notify(kSpConnectionNotifyTemporaryError);
  }
  SP_LOG(kLogError, "SpCallbackError: error = %d (underlying Spotify error = %d, underlying OS error = %d",
         reported, error, os_error);
  cb_error(reported);
}

void OnConnectionState(ClientSaved& saved, ConnectionStatus status) {
  SP_LOG(kLogInfo, "Connection state changed: %d -> %d", static_cast<int>(saved.connection_status),
         static_cast<int>(status));
  if (connstat_became_connected(saved.connection_status, status)) {
    cache_restrictions_set_online(true);
    saved.reconnect_pending = true;
  } else if (connstat_became_disconnected(saved.connection_status, status)) {
    cache_restrictions_set_online(false);
    NOTIFY(kSpConnectionNotifyDisconnect);
  }
  saved.connection_status = status;
}

void NotifyPendingReconnect(ClientSaved& saved) {
  if (std::exchange(saved.reconnect_pending, false)) NOTIFY(kSpConnectionNotifyReconnect);
}

void BecomeInactive(ClientState& client) {
  if (std::exchange(client.active, false)) NOTIFY(kSpPlaybackNotifyBecameInactive);
}

void OnLoggedIn(ClientState& client) {
  ClientSaved& saved = *client.saved;
  NotifyPendingReconnect(saved);
  if (client.logged_in) return;
  BecomeInactive(client);
  client.logged_in = true;
  saved.login_in_progress = false;
  client.last_metadata = {};
  client_send_new_credentials(saved);
  NOTIFY(kSpConnectionNotifyLoggedIn);
  NOTIFY(kSpConnectionNotifyZeroConfVarsChanged);
  core_raise_event(SET_VOLUME, saved.volume);

  ClientCapabilities capabilities;
  if (cb_has_tls_hal()) caps_append(capabilities, "https");
  caps_report(saved.config.device_id, capabilities);
}

void OnRelogin(ClientState& client) {
  NotifyPendingReconnect(*client.saved);
  if (connstat_is_connected(client.saved->connection_status) && client.no_data_deadline_ms) {
    const bool overdue = core_now_ms() >= *std::exchange(client.no_data_deadline_ms, std::nullopt);
    if (overdue && cbuf_used(core_compressed_audio_buffer()) == 0) core_raise_event(PAUSE);
  }
  client_send_new_credentials(*client.saved);
}

void OnLogoutRequested(ClientSaved& saved, bool by_integration) {
  if (!saved.login_requested) saved.login_request = {};
  saved.session = {};
  if (!by_integration) cb_connection_new_credentials("", "");
}

void OnSessionEvent(ClientState& client, CoreEventKind kind, int32_t value) {
  switch (kind) {
    case WEBSERVER_STARTED:
    case WEBSERVER_UPDATED:
      client.webserver_port = value;
      return NOTIFY(kSpConnectionNotifyZeroConfVarsChanged);
    case AP_CONNECT_ERROR:
      return OnConnectError(client, value);
    case CONNECTION_STATE_CHANGED:
      return OnConnectionState(*client.saved, value);
    case AP_RESEND_CREDENTIALS:
      return client_send_new_credentials(*client.saved);
    case NEW_PRODUCT_STATE:
      if (client.logged_in) NOTIFY(kSpConnectionNotifyProductStateChanged);
      return;
    case LOGIN_OFFLINE_ERROR:
      return cb_error(static_cast<kSpError>(value));
    case API_RATE_LIMIT:
      client.rate_quota = value;
      return;
    case LOGGED_IN:
      return OnLoggedIn(client);
    case RELOGIN:
      return OnRelogin(client);
    case LOGOUT_REQUESTED:
      return OnLogoutRequested(*client.saved, value != 0);
    case LOGGED_OUT:
      client.logout_phase = LogoutPhase::kLoggedOut;
      return;
    default:
      return;
  }
}

void OnAliasSelected(const ConfigCopy& config, int index) {
  if (index == kSpNoAlias) return;
  const int in_use = alias_in_use(&config.aliases, index);
  const bool valid =
      SP_ASSERT_AS(config.aliases_in_use, "!\"Received alias index while aliases are not in use\"") &&
      SP_ASSERT_AS(in_use >= 0, "!\"Selected alias index out of bounds\"") &&
      SP_ASSERT_AS(in_use > 0, "!\"No alias at selected index\"");
  if (!valid) core_raise_event(STOP, kStopAfterErrors);
}

void OnControlEvent(ClientState& client, CoreEventKind kind, int32_t value) {
  switch (kind) {
    case ACTIVE:
      if (std::exchange(client.active, true)) return;
      NOTIFY(kSpPlaybackNotifyBecameActive);
      if (client.playing) NOTIFY(kSpPlaybackNotifyPlay);
      return;
    case INACTIVE:
      return BecomeInactive(client);
    case PAUSE:
      client.playing = false;
      return NOTIFY(kSpPlaybackNotifyPause);
    case RESUME:
    case INTERNAL_RESUME:
    case OBSERVE_PLAY:
      if (!std::exchange(client.playing, true)) NOTIFY(kSpPlaybackNotifyPlay);
      return;
    case SKIP_NEXT:
      return NOTIFY(kSpPlaybackNotifyNext);
    case SKIP_PREV:
      return NOTIFY(kSpPlaybackNotifyPrev);
    case SET_SHUFFLE:
      if (std::exchange(client.shuffle, value != 0) == (value != 0)) return;
      return Notify(value ? kSpPlaybackNotifyShuffleOn : kSpPlaybackNotifyShuffleOff,
                    "kSpPlaybackNotifyShuffle");
    case SET_REPEAT:
      if (std::exchange(client.repeat_mode, value) == static_cast<uint32_t>(value)) return;
      return Notify(value ? kSpPlaybackNotifyRepeatOn : kSpPlaybackNotifyRepeatOff,
                    "kSpPlaybackNotifyRepeat");
    case CONNECT_SET_VOLUME:
    case SET_VOLUME:
      if (std::exchange(client.saved->volume, value) == static_cast<uint32_t>(value)) return;
      return cb_playback_apply_volume(static_cast<uint16_t>(value), kind == CONNECT_SET_VOLUME);
    case QUEUE_FINISHED:
    case QUEUE_FAILED:
      client.queue_busy = false;
      return;
    case SELECTED_DEVICE_ALIAS_INDEX:
      return OnAliasSelected(client.saved->config, value);
    default:
      return;
  }
}

void OnStateChange(ClientState& client) {
  if (!client.playback_state) return;
  const TrackPlaybackShared& playback = *client.playback_state;
  client.has_current_track = playback.track != nullptr;
  client.current_track = {playback.current_state_id, playback.track_uri, playback.context_uri,
                          playback.item_number};
  if (client.has_current_track && client.preset.subscribed) client.preset.resend_pending = true;
}

void OnItemListChanged(ClientState& client) {
  NOTIFY(kSpPlaybackNotifyMetadataChanged);
  if (!client.has_current_track || client.current_track.context_uri == client.last_metadata.context_uri)
    return;
  client.last_metadata.context_uri = client.current_track.context_uri;
  client.preset = {};
  NOTIFY(kSpPlaybackNotifyContextChanged);
}

// An active device hears of a new track when it starts to play; an observing one only here.
void OnMetadata(ClientState& client) {
  NOTIFY(kSpPlaybackNotifyMetadataChanged);
  const TrackIdentity& track = client.current_track;
  if (track.uri.empty()) {
    SP_LOG(kLogDebug, "No copying current track because no cureent_uri");
  } else if (track.uri != client.last_metadata.uri || track.index != client.last_metadata.index) {
    client.last_metadata.uri = track.uri;
    client.last_metadata.index = track.index;
    if (!client.active) NOTIFY(kSpPlaybackNotifyTrackChanged);
  }
}

void OnTrackStarted(ClientState& client) {
  const TrackIdentity& track = client.current_track;
  if (!client.has_current_track) return;
  if (track.id == client.last_started.id && track.uri == client.last_started.uri) return;
  NOTIFY(kSpPlaybackNotifyTrackChanged);
  client.last_started = track;
}

void OnTrackEvent(ClientState& client, CoreEventKind kind, int32_t value) {
  switch (kind) {
    case TPAPI_STATE_CHANGE:
      return OnStateChange(client);
    case ITEM_LIST_CHANGED:
      return OnItemListChanged(client);
    case METADATA:
      return OnMetadata(client);
    case TRACK_STARTED:
      return OnTrackStarted(client);
    case AUDIO_DELIVERY_DONE:
      return NOTIFY(kSpPlaybackNotifyAudioDeliveryDone);
    case TRACK_FAILED:
      SP_LOG(kLogError, "TRACK_FAILED: underlying error = %d", value);
      if (client.logged_in) cb_error(kSpErrorTrackFailed);
      return;
    case STREAM_FAILED:
      SP_LOG(kLogError, "STREAM_FAILED: underlying error = %d", value);
      if (client.logged_in) cb_error(Map(kStreamErrors, value, kSpErrorStreamFailed));
      return;
    case CONTEXT_FAILED:
      SP_LOG(kLogError, "SpCallbackError: error = kSpErrorContextFailed (underlying error = %d)", value);
      return cb_error(Map(kContextErrors, value, kSpErrorContextFailed));
    case ENDSONG_FAILED:
      SP_LOG(kLogError, "Track playback logging failed.  Logout forced.");
      core_raise_event(LOGOUT_REQUESTED);
      return;
    default:
      return;
  }
}

// Keeps what the other modules publish.
void OnPublication(ClientState& client, const CoreEvent& event) {
  const auto keep = [&event]<typename T>(CoreEventKind kind, T& field) {
    if (event.kind == kind) field = event.get<T>();
  };
  keep(AP_CREATED, client.access_point);
  keep(TPAPI_SHARED_STATE_POINTER, client.playback_state);
  keep(CURRENT_POS_POINTER, client.position_ms);
  keep(EXTERNAL_UNDERRUN_COUNT_POINTER, client.underrun_count);
  keep(STREAMER_TRACK_PERCENTAGE, client.track_percentage);
  keep(NETLOG_CALLBACK, client.netlog);
  keep(TIMER_STEP_LOG_CALLBACK, client.timer_step_log);
  if (event.kind == IMAGE_BASE_URL) client.image_base_url = event.get<std::string>();
}

}  // namespace

void client_notify_dispatch(ClientState& client, const CoreEvent& event) {
  const auto value = static_cast<int32_t>(event.value);
  OnPublication(client, event);
  OnSessionEvent(client, event.kind, value);
  OnControlEvent(client, event.kind, value);
  OnTrackEvent(client, event.kind, value);
}

}  // namespace orvik::spotify

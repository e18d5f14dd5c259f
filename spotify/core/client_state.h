#pragma once

// The state behind the public functions. It belongs to the client's thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "spotify/core/connection_status.h"
#include "spotify/core/credentials.h"
#include "spotify/core/device_records.h"
#include "spotify/core/events.h"
#include "spotify/core/fixed_text.h"
#include "spotify/core/sp_types.h"
#include "spotify/core/zeroconf_keys.h"

namespace orvik::spotify {

// The client's own copy of the SpConfig, as the setters have since changed it.
struct ConfigCopy {
  std::span<std::byte> memory_block;
  FixedText<65> device_id;
  FixedText<65> display_name;
  uint32_t device_flags = 0;
  AliasTable aliases;
  bool aliases_in_use = false;
  FixedText<33> brand_name;
  FixedText<65> brand_display_name;
  FixedText<31> model_name;
  FixedText<65> model_display_name;
  FixedText<33> client_id;
  int32_t product_id = 0;
  FixedText<65> scope;
  FixedText<65> os_version;
  FixedText<168> identity_text;
  int32_t device_type = 0;
  uint32_t max_bitrate = 0;
  SpCallbackError error_callback = nullptr;
  void* error_callback_context = nullptr;
  uint32_t zeroconf_serve = 0;
  FixedText<33> host_name;
  uint16_t zeroconf_port = 0;
  uint16_t zeroconf_port_range = 0;
  DeviceCapabilities capabilities;
};

// What survives the re-creation of the client after a logout. It lives from SpInit to SpFree.
struct ClientSaved {
  ConfigCopy config;
  ConnectionStatus connection_status = 0;
  bool reconnect_pending = false;  // The connection came back; the next login says so.
  uint32_t volume = 0;
  uint32_t volume_steps = 0;
  bool can_play = true;
  bool connect_disabled = false;
  bool redelivery = false;
  CryptoContext crypto;
  std::optional<ZeroConfCredentials> zeroconf_login;
  LoginCredentials login_request;
  SessionRecord session;
  bool login_requested = false;
  bool login_in_progress = false;
};

// A track, as far as change notifications need to tell one from another.
struct TrackIdentity {
  FixedText<33> id;
  FixedText<128> uri;
  FixedText<128> context_uri;
  int32_t index = 0;
};

// The preset that the integration wants to be kept up to date.
struct PresetSubscription {
  int32_t preset_id = -1;
  bool subscribed = false;
  bool resend_pending = false;
  std::span<uint8_t> buffer;
  size_t stored_length = 0;
};

enum class LogoutPhase { kIdle, kRequested, kLoggedOut };

// One life of the client: from SpInit or a logout to the next logout or SpFree.
struct ClientState {
  explicit ClientState(ClientSaved& saved_record) : saved(&saved_record) {}

  ClientSaved* saved;

  int32_t api_thread_id = 0;
  int32_t callback_depth = 0;
  uint32_t rate_quota = 10;  // Commands per second; 0 is no limit.
  bool reporting_assertion = false;

  bool logged_in = false;
  LogoutPhase logout_phase = LogoutPhase::kIdle;
  bool restart_pending = false;  // Logged out: re-create the client once the module pass has returned.
  int32_t webserver_port = 0;

  // The playback as the integration was told it.
  bool active = false;
  bool playing = false;
  bool shuffle = false;
  uint32_t repeat_mode = kSpRepeatOff;
  bool has_current_track = false;
  TrackIdentity current_track;
  TrackIdentity last_metadata;  // Of the last metadata and context notifications.
  TrackIdentity last_started;   // Of the last track that started to play.
  std::optional<uint64_t> no_data_deadline_ms;

  PlayRequest play_request;
  bool queue_busy = false;
  PresetSubscription preset;

  // What the other modules have published.
  ApConnection* access_point = nullptr;
  const TrackPlaybackShared* playback_state = nullptr;
  uint32_t* position_ms = nullptr;
  uint32_t* underrun_count = nullptr;
  uint32_t* track_percentage = nullptr;
  std::optional<std::string> image_base_url;
  NetLogCallback netlog;
  TimerStepCallback timer_step_log;
};

// Null while the client is not initialised.
extern ClientState* _session;

}  // namespace orvik::spotify

// SpInit, SpPumpEvents and SpFree, and the re-creation of the client after a logout.

#include "spotify/connection/webserver.h"
#include "spotify/connection/zeroconf.h"
#include "spotify/core/api_callbacks.h"
#include "spotify/core/api_frame.h"
#include "spotify/core/client_config.h"
#include "spotify/core/client_login.h"
#include "spotify/core/client_module.h"
#include "spotify/core/posix_network.h"
#include "spotify/core/posix_system.h"
#include "spotify/core/sp_api.h"
#include "spotify/core/tls.h"
#include "spotify/core/version.h"
#include "spotify/playback/device/device_config.h"
#include "utility/scope_exit.h"

namespace orvik::spotify {
namespace {

using enum CoreEventKind;

constexpr uint32_t kInitialVolume = 32768;
constexpr uint32_t kInitialVolumeSteps = 16;
constexpr size_t kSeedSize = 96;

// Returns the network layer's result.
int TearDown() {
  if (_session) core_dispatch_events();
  core_stop();
  // Only now, because closing a socket ends its TLS session.
  if (cb_has_tls_hal()) cb_tls_deinit();
  return posix_network_stop();
}

void RegisterDefaultHooks() {
  if (!cb_has_socket_hal())
    cb_register_socket_hal(&posix_default_socket_hal(), posix_default_socket_context());
  const SpDnsHALCallbacks dns = posix_default_dns();
  if (!cb_has_dns_hal()) cb_register_dns(&dns, posix_default_dns_context());
}

bool StartModules(const ConfigCopy& config) {
  if (const int result = core_start(config.memory_block); result != 0) {
    SP_LOG(kLogError, "Failed to initialize module subsystem! Error %d", result);
    return false;
  }
  RegisterDefaultHooks();
  core_pump();
  if (const kSpError error = tls_register()) {
    SP_LOG(kLogError, "Failed to initialize tls callbacks with %d", error);
    return false;
  }
  const int result = cb_tls_init();
  if (result != 0) SP_LOG(kLogError, "Failed to initialize tls with %d", result);
  return result == 0;
}

void PublishDevice(const ConfigCopy& config) {
  if (!config.aliases_in_use) {
    core_raise_event(CONNECT_NAME, std::string(config.display_name), 0);
    cb_connection_notify(kSpConnectionNotifyZeroConfVarsChanged);
    core_raise_event(GROUP_STATE, config.device_flags & kSpDeviceFlagGroup);
  }
  core_raise_event(UPDATE_CAPABILITIES, &config.capabilities, 0);
}

void StartDiscovery(const ConfigCopy& config) {
  const std::string host_name(config.host_name);
  if (!host_name.empty()) core_raise_event(HOSTNAME, host_name, host_name.size());
  if (config.zeroconf_serve == kSpZeroConfServeAll || config.zeroconf_serve == kSpZeroConfServeHttpOnly) {
    core_raise_event(UPDATE_ALIASES, &config.aliases, 0);
    core_raise_event(ZEROCONF_START, host_name,
                     PackPortRange(config.zeroconf_port, config.zeroconf_port_range));
  } else if (config.zeroconf_serve == kSpZeroConfServeMdnsOnly) {
    core_raise_event(MDNS_START, std::string(zeroconf_path()), config.zeroconf_port);
  }
  cb_connection_notify(kSpConnectionNotifyZeroConfVarsChanged);
}

DeviceConfigInput DeviceConfigOf(const ConfigCopy& config) {
  return {.brand_name = config.brand_name.c_str(),
          .model_name = config.model_name.c_str(),
          .client_id = config.client_id.c_str(),
          .os_version = config.os_version.c_str(),
          .identity_text = config.identity_text.c_str(),
          .device_id = config.device_id.c_str(),
          .aliases = &config.aliases,
          .device_type = config.device_type,
          .product_id = static_cast<uint32_t>(config.product_id)};
}

kSpError client_init_start(ClientSaved& saved) {
  const ConfigCopy& config = saved.config;
  if (posix_network_start() < 0) {
    SP_LOG(kLogError, "socket init failed");
    return kSpErrorStartupFailed;
  }
  ScopeExit tear_down(TearDown);
  if (!StartModules(config)) return kSpErrorStartupFailed;

  saved.redelivery = false;
  core_raise_event(REDELIVER_AUDIO_AT_RESUME, saved.redelivery);
  cb_register_error(config.error_callback, config.error_callback_context);
  core_raise_event(SET_VOLUME, saved.volume);
  core_raise_event(VOLUME_STEPS, saved.volume_steps);
  devcfg_set(DeviceConfigOf(config));
  PublishDevice(config);
  _session->api_thread_id = posix_thread_id();

  uint8_t seed[kSeedSize];
  if (!posix_random_bytes(seed)) {
    SP_LOG(kLogError, "Failed to get entropy for PRNG");
    return kSpErrorNoEntropy;
  }
  core_raise_event(CONNECTIVITY, connstat_connectivity(saved.connection_status));
  if (zc_seed_keys(saved.crypto, seed) != 0) return kSpErrorStartupFailed;

  StartDiscovery(config);
  core_raise_event(REQUEST_BITRATE, config.max_bitrate);
  core_raise_event(DISABLE_CONNECT, saved.connect_disabled);
  core_raise_event(INIT_DONE);
  core_pump();
  tear_down.Dismiss();
  return kSpErrorOk;
}

void LogVersion() { SP_LOG(kLogInfo, "Client version: %s", kLibraryVersionTag); }

kSpError Init(const SpConfig* config) {
  log_register_builtin_traces();
  LogVersion();
  if (_session) return kSpErrorAlreadyStarted;
  if (!config) return kSpErrorMissingArgument;
  if (const kSpError error = client_init_validate(*config)) return error;

  ClientSaved& saved = SavedRecord().emplace();
  saved.config = CopyConfig(*config);
  saved.volume = kInitialVolume;
  saved.volume_steps = kInitialVolumeSteps;
  connstat_set_connectivity(saved.connection_status, 1);
  return client_init_start(saved);
}

// Starting afresh is how every module forgets the user.
void Recreate() {
  TearDown();
  LogVersion();
  if (const kSpError error = client_init_start(*SavedRecord())) {
    SP_LOG(kLogError, "reinit_session failed with error %d", error);
  }
}

kSpError PumpEvents() {
  if (const kSpError error = client_api_guard()) return error;
  if (core_run() < 0) {
    SP_LOG(kLogError, "SpCallbackError: error = kSpErrorFailed");
    cb_error(kSpErrorFailed);
  }
  if (_session->restart_pending) Recreate();
  return SP_ASSERT_AS(client_not_in_callback(), "validate_no_api_reentry_status") ? kSpErrorOk
                                                                                  : kSpErrorReentrantCall;
}

void LogOutAndWait() {
  SP_LOG(kLogInfo, "Still logged in. Logging out first.");
  if (_session->logout_phase == LogoutPhase::kIdle) client_logout();
  while (_session->logged_in) {
    if (core_run() >= 0) continue;
    SP_LOG(kLogError, "SpCallbackError: error = kSpErrorDuringLogout");
    return cb_error(kSpErrorDuringLogout);
  }
}

kSpError client_free() {
  if (const kSpError error = client_api_guard()) return error;
  if (_session->logged_in) LogOutAndWait();
  if (TearDown() < 0) return kSpErrorFailed;
  devcfg_set({});
  SavedRecord().reset();
  cb_registry_clear();
  return kSpErrorOk;
}

template <size_t Size>
const char* ShownName(FixedText<65> ConfigCopy::*display_name, FixedText<Size> ConfigCopy::*name) {
  if (!SavedRecord()) return nullptr;
  const ConfigCopy& config = SavedRecord()->config;
  return (config.*display_name).empty() ? (config.*name).c_str() : (config.*display_name).c_str();
}

}  // namespace

kSpError SpInit(const SpConfig* config) {
  return ApiCall(__func__, "%p, API v%d", config, config ? config->api_version : 0).Return(Init(config));
}

kSpError SpFree() { return ApiCall(__func__).Return(client_free()); }

kSpError SpPumpEvents() {
  const kSpError result = PumpEvents();
  return result == kSpErrorOk ? result : ApiCall::WithoutEntryLine(__func__).Return(result);
}

const char* SpGetLibraryVersion() { return kLibraryVersionTag; }

const char* SpGetBrandName() { return ShownName(&ConfigCopy::brand_display_name, &ConfigCopy::brand_name); }

const char* SpGetModelName() { return ShownName(&ConfigCopy::model_display_name, &ConfigCopy::model_name); }

}  // namespace orvik::spotify

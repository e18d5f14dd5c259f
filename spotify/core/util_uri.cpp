#include "spotify/core/util_uri.h"

#include "spotify/core/api_callbacks.h"
#include "spotify/core/print.h"

namespace orvik::spotify {
namespace {

std::string BaseUri(std::string_view path) { return std::string(kDeviceStateBaseUri).append(path); }

std::string DeviceUri(std::string_view device, std::string_view suffix) {
  return BaseUri("/devices/").append(device).append(suffix);
}

}  // namespace

std::string util_format_device_uri(std::string_view device) { return DeviceUri(device, ""); }
std::string util_format_device_state_uri(std::string_view device) { return DeviceUri(device, "/state"); }
std::string util_format_device_state_conflict_uri(std::string_view device) {
  return DeviceUri(device, "/state_conflict");
}
std::string util_format_device_volume_uri(std::string_view device) { return DeviceUri(device, "/volume"); }
std::string util_format_device_play_uri(std::string_view device) { return DeviceUri(device, "/play"); }
std::string util_format_device_set_shuffle_uri(std::string_view device) {
  return DeviceUri(device, "/set_shuffle");
}
std::string util_format_device_set_repeat_uri(std::string_view device) {
  return DeviceUri(device, "/set_repeat");
}
std::string util_format_device_pull_playback_uri(std::string_view device) {
  return DeviceUri(device, "/pull_playback");
}
std::string util_format_device_queue_uri(std::string_view device) { return DeviceUri(device, "/queue"); }
std::string util_format_presets_uri(std::string_view device) { return DeviceUri(device, "/presets"); }
std::string util_format_play_preset_uri(std::string_view device) { return DeviceUri(device, "/play_preset"); }
std::string util_format_cache_key_uri() { return BaseUri("/cache_key"); }
std::string util_format_offline_restrictions_uri() { return BaseUri("/offline/restrictions"); }

std::string util_format_resolve_uri(const Id160& file_id, int32_t audio_format) {
  char uri[96];
  util_snprintf(uri, "hm://hwptp/v2/resolve/%h/%d/%s", file_id, audio_format, cb_has_tls_hal() ? "" : "http");
  return uri;
}

}  // namespace orvik::spotify

#pragma once

// The hermes addresses of the device-state protocol. `device` is the device id.

#include <cstdint>
#include <string>
#include <string_view>

#include "spotify/core/util_bytes.h"

namespace orvik::spotify {

inline constexpr std::string_view kDeviceStateBaseUri = "hm://hwptp/v1";

constexpr std::string_view util_devices_uri() { return "hm://hwptp/v1/devices"; }
constexpr std::string_view util_tsv_uri() { return "hm://hwptp/v1/tsv"; }

std::string util_format_device_uri(std::string_view device);
std::string util_format_device_state_uri(std::string_view device);
std::string util_format_device_state_conflict_uri(std::string_view device);
std::string util_format_device_volume_uri(std::string_view device);
std::string util_format_device_play_uri(std::string_view device);
std::string util_format_device_set_shuffle_uri(std::string_view device);
std::string util_format_device_set_repeat_uri(std::string_view device);
std::string util_format_device_pull_playback_uri(std::string_view device);
std::string util_format_device_queue_uri(std::string_view device);
std::string util_format_presets_uri(std::string_view device);
std::string util_format_play_preset_uri(std::string_view device);
std::string util_format_cache_key_uri();
std::string util_format_offline_restrictions_uri();

// Asks for a file's CDN addresses; for plain HTTP ones when no TLS layer is registered.
std::string util_format_resolve_uri(const Id160& file_id, int32_t audio_format);

}  // namespace orvik::spotify

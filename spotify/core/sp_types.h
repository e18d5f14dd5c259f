#pragma once

// The records that the integration and the client exchange through the public functions.

#include <array>
#include <cstddef>
#include <cstdint>

#include "spotify/core/fixed_text.h"
#include "spotify/core/sp_error.h"

namespace orvik::spotify {

inline constexpr int32_t kSpApiVersion = 71;
inline constexpr size_t kSpMaxDeviceAliases = 8;
inline constexpr size_t kSpMaxFormatSets = 8;
inline constexpr int kSpNoAlias = -1;
// Bit of a device's or an alias's flags: it stands for a group of speakers.
inline constexpr uint32_t kSpDeviceFlagGroup = 1;
// The highest bitrate class, and the one that 0 stands for.
inline constexpr uint32_t kSpMaxBitrate = 3;

enum kSpRepeatMode : uint32_t { kSpRepeatOff = 0, kSpRepeatContext = 1, kSpRepeatTrack = 2 };

// Which parts of ZeroConf the client runs itself.
enum kSpZeroConfServe : uint32_t {
  kSpZeroConfServeNone = 0,
  kSpZeroConfServeAll = 1,
  kSpZeroConfServeHttpOnly = 2,
  kSpZeroConfServeMdnsOnly = 3,
};

using SpCallbackError = void (*)(kSpError error, void* context);

// A further name under which apps show the device. Not in use when the name is null or empty.
struct SpDeviceAlias {
  const char* name = nullptr;
  uint32_t flags = 0;
};
using SpDeviceAliases = std::array<SpDeviceAlias, kSpMaxDeviceAliases>;

// What SpInit needs to know. The texts are copied; the memory block must outlive the client.
struct SpConfig {
  int32_t api_version = 0;
  void* memory_block = nullptr;
  uint32_t memory_block_size = 0;
  const char* unique_id = nullptr;
  const char* display_name = nullptr;  // Either this or device_aliases.
  uint32_t device_flags = 0;
  SpDeviceAliases device_aliases{};
  const char* brand_name = nullptr;
  const char* brand_display_name = nullptr;
  const char* model_name = nullptr;
  const char* model_display_name = nullptr;
  const char* client_id = nullptr;
  int32_t product_id = 0;
  const char* scope = nullptr;
  const char* os_version = nullptr;
  int32_t device_type = 0;
  uint32_t max_bitrate = 0;
  SpCallbackError error_callback = nullptr;
  void* error_callback_context = nullptr;
  uint32_t zeroconf_serve = kSpZeroConfServeNone;
  const char* host_name = nullptr;
  uint32_t zeroconf_port = 0;
  uint16_t zeroconf_port_range = 0;
  std::array<uint64_t, kSpMaxFormatSets> supported_media_formats{};  // Bit n: media format n.
};

// Indexes into a playback state's restriction words. A word other than 0 forbids its command.
enum kSpRestriction : size_t {
  kSpRestrictionPause = 0,
  kSpRestrictionSeek = 2,
  kSpRestrictionSkipPrev = 3,
  kSpRestrictionSkipNext = 4,
  kSpRestrictionRepeatContext = 7,
  kSpRestrictionRepeatTrack = 8,
  kSpRestrictionShuffle = 9,
};
using SpRestrictions = std::array<uint32_t, 10>;
inline constexpr uint32_t kSpRestrictionAdPlaying = 1 << 3;

// One track of the playback state.
struct SpMetadata {
  FixedText<256> context_name;
  FixedText<128> context_uri;
  FixedText<256> track_name;
  FixedText<128> track_uri;
  FixedText<256> artist_name;
  FixedText<128> artist_uri;
  FixedText<256> album_name;
  FixedText<128> album_uri;
  FixedText<128> album_cover_uri;
  FixedText<128> further_track_uri;
  uint32_t duration_ms = 0;
  int32_t item_id = 0;
  FixedText<65> state_text;
  int32_t field_6 = 0;  // The service's; passed through, as field_24 and selected_file_value are.
  uint32_t bitrate_kbps = 0;
  SpRestrictions restrictions{};
  FixedText<33> state_id;
  int32_t field_24 = 0;
  uint64_t selected_file_value = 0;
};

// Where a play command came from: four texts that the service records.
struct SpPlayOrigin {
  FixedText<63> first;
  FixedText<511> second;
  FixedText<511> third;
  FixedText<16> fourth;
};

// The options of SpPlayUriWithOptions.
struct SpPlayOptions {
  int32_t index = 0;
  const char* track_uri = nullptr;
  int32_t offset_ms = 0;
  int32_t flag = 0;
  const SpPlayOrigin* origin = nullptr;
};

// An alias as discovery shows it.
struct SpZeroConfAlias {
  uint32_t id = 0;
  uint32_t is_group = 0;
  FixedText<65> name;
};

// What an app is told in answer to getInfo.
struct SpZeroConfVars {
  FixedText<150> publicKey;
  FixedText<65> deviceID;
  FixedText<65> remoteName;
  FixedText<16> deviceType;
  FixedText<31> libraryVersion;
  int32_t resolverVersion = 0;
  FixedText<16> groupStatus;
  int32_t webserver_port = 0;
  FixedText<31> tokenType;
  FixedText<33> clientID;
  FixedText<65> scope;
  FixedText<16> availability;
  uint32_t productID = 0;
  std::array<SpZeroConfAlias, kSpMaxDeviceAliases> aliases{};
  int32_t alias_count = 0;
  uint64_t supported_capabilities = 0;
};

}  // namespace orvik::spotify

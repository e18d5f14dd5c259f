#pragma once

// What the public interface tells the other modules about the device.

#include <array>
#include <cstdint>

#include "spotify/core/fixed_text.h"
#include "spotify/core/sp_types.h"

namespace orvik::spotify {

// A slot of the alias table; free when the name is empty.
struct AliasEntry {
  FixedText<65> name;
  uint32_t flags = 0;
};

// The device's aliases. On the wire an alias is named by its index + 1.
struct AliasTable {
  std::array<AliasEntry, kSpMaxDeviceAliases> entries{};
};

// The media formats that the device plays (bit n: format n; a set of 0 is not in use), and a mask of further
// capabilities.
struct DeviceCapabilities {
  std::array<uint64_t, kSpMaxFormatSets> format_sets{};
  uint64_t supported_capabilities = 0;
};

// The device's identity. The texts and the table belong to the public interface's state.
struct DeviceConfigInput {
  const char* brand_name = nullptr;
  const char* model_name = nullptr;
  const char* client_id = nullptr;
  const char* os_version = nullptr;
  const char* identity_text = nullptr;
  const char* device_id = nullptr;
  const AliasTable* aliases = nullptr;
  int32_t device_type = 0;
  uint32_t product_id = 0;
};

// The name of a device type that SpInit accepts; null for any other number.
const char* DeviceTypeName(int32_t device_type);

// The last play command; travels with PLAY_URI.
struct PlayRequest {
  FixedText<512> uri;
  int32_t index = 0;
  int32_t offset_ms = 0;
  bool flag = false;
  SpPlayOrigin origin;
  FixedText<65> track_uri;
  uint32_t alias_id = 0;
};

}  // namespace orvik::spotify

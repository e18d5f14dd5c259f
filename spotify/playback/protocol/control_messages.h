#pragma once

// The small commands: what the local user asks of the service, presets, and the volume in both directions.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "spotify/connection/pb_codec.h"

namespace orvik::spotify {

// Four texts of the integration's that say where a play command came from.
struct PlayCommandOrigin {
  std::string_view first;
  std::string_view second;
  std::string_view third;
  std::string_view fourth;

  static constexpr auto Schema() {
    using M = PlayCommandOrigin;
    return std::tuple{PbField(1, &M::first), PbField(2, &M::second), PbField(3, &M::third),
                      PbField(4, &M::fourth)};
  }
};

// No public function fills these.
struct PlayCommandExtras {
  uint64_t field_1 = 0;
  FixedVector<std::string_view, 37> field_2;
  FixedVector<std::string_view, 37> field_3;

  static constexpr auto Schema() {
    using M = PlayCommandExtras;
    return std::tuple{PbField(1, &M::field_1), PbField(2, &M::field_2), PbField(3, &M::field_3)};
  }
};

// Asks the service to play a context on this device.
struct PlayCommand {
  FixedText<511> context_uri;
  int32_t index = -1;
  int32_t offset_ms = -1;
  PlayCommandOrigin origin;
  uint32_t alias_id = 0;
  bool flag = false;
  PlayCommandExtras extras;
  FixedText<65> track_uri;

  static constexpr auto Schema() {
    using M = PlayCommand;
    return std::tuple{PbField(1, &M::context_uri), PbField(2, &M::index),    PbField(3, &M::offset_ms),
                      PbField(4, &M::origin),      PbField(6, &M::alias_id), PbField(7, &M::flag),
                      PbField(8, &M::extras),      PbField(9, &M::track_uri)};
  }
};

// The service defines it; nothing that this device asks for is answered with it.
struct UnusedResponse {
  int32_t field_1 = 0;
  FixedText<26> field_2;
  FixedText<76> field_3;

  static constexpr auto Schema() {
    using M = UnusedResponse;
    return std::tuple{PbField(1, &M::field_1), PbField(2, &M::field_2), PbField(3, &M::field_3)};
  }
};

// Adds a track to the user's queue.
struct AddToQueueCommand {
  FixedText<511> uri;

  static constexpr auto Schema() { return std::tuple{PbField(1, &AddToQueueCommand::uri)}; }
};

// Switches shuffle.
struct ConnectShuffleRequest {
  bool shuffle = false;

  static constexpr auto Schema() { return std::tuple{PbField(1, &ConnectShuffleRequest::shuffle)}; }
};

// Sets a kSpRepeatMode.
struct ConnectRepeatRequest {
  int32_t mode = 0;

  static constexpr auto Schema() { return std::tuple{PbField(1, &ConnectRepeatRequest::mode)}; }
};

// Asks for the user's playback to be moved to this device.
struct ConnectPullPlaybackRequest {
  bool play = false;
  uint32_t alias_id = 0;

  static constexpr auto Schema() {
    using M = ConnectPullPlaybackRequest;
    return std::tuple{PbField(1, &M::play), PbField(2, &M::alias_id)};
  }
};

// Subscribes to a preset or plays one.
struct SettingsRequest {
  ByteView preset_data;
  uint32_t value = 0;  // The position, when playing.
  int32_t field_3 = 0;
  uint32_t alias_id = 0;

  static constexpr auto Schema() {
    using M = SettingsRequest;
    return std::tuple{PbField(1, &M::preset_data), PbField(2, &M::value), PbField(3, &M::field_3),
                      PbField(4, &M::alias_id)};
  }
};

// What the integration is to store for a preset.
struct PresetResponse {
  FixedVector<uint8_t, 2062> preset_data;
  bool new_context = false;

  static constexpr auto Schema() {
    return std::tuple{PbField(1, &PresetResponse::preset_data), PbField(2, &PresetResponse::new_context)};
  }
};

// Pushed as "set_volume".
struct SetVolumeCommand {
  uint32_t volume = 0;

  static constexpr auto Schema() { return std::tuple{PbField(3, &SetVolumeCommand::volume)}; }
};

// Tells the service the device's volume.
struct VolumeRequest {
  uint32_t volume = 0;
  uint64_t message_id = 0;

  static constexpr auto Schema() {
    return std::tuple{PbField(1, &VolumeRequest::volume), PbField(2, &VolumeRequest::message_id)};
  }
};

inline std::optional<ByteView> hwptp_encode_settings_request(const SettingsRequest& request,
                                                             std::span<uint8_t> out) {
  return pb_encode(request, out);
}
inline bool hwptp_decode_preset_response(PresetResponse& response, ByteView input) {
  return pb_decode(response, input);
}

}  // namespace orvik::spotify

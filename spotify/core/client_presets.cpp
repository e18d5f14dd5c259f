#include "spotify/core/client_presets.h"

#include "spotify/connection/hermes.h"
#include "spotify/core/api_callbacks.h"
#include "spotify/core/log.h"
#include "spotify/core/temp_ram.h"
#include "spotify/core/util_uri.h"
#include "spotify/playback/device/device_alias.h"
#include "spotify/playback/protocol/control_messages.h"

namespace orvik::spotify {
namespace {

constexpr size_t kRequestOverhead = 39;
constexpr int kTimeoutSeconds = 4;

void SavePreset(PresetSubscription& preset, ByteView data) {
  if (data.empty() || data.size() > preset.buffer.size()) {
    SP_LOG(kLogInfo, "No preset buffer registered");
    return;
  }
  std::copy(data.begin(), data.end(), preset.buffer.begin());
  preset.stored_length = data.size();
  SP_LOG(kLogInfo, "Notifying SpCallbackSavePreset");
  cb_playback_save_preset(preset.preset_id, preset.buffer.first(data.size()));
}

void client_on_preset_response(PresetSubscription& preset, int32_t preset_id, int error, ByteView body) {
  if (error != 0) {
    SP_LOG(kLogError, "preset_id %d, error %d", preset_id, error);
    return cb_error(kSpErrorPresetFailed);
  }
  if (body.empty()) return;

  PresetResponse response;
  if (preset_id != preset.preset_id) {
    SP_LOG(kLogWarning, "preset_id mismatch: currect %d, received %d", preset.preset_id, preset_id);
  } else if (!pb_decode(response, body)) {
    SP_LOG(kLogError, "Failed decoding PresetResponse: %s", pb_last_error());
    SP_ASSERT_FAILED("PresetResponse failed");
  } else if (response.new_context) {
    SP_LOG(kLogInfo, "New context, preset subscription ended");
    preset = {};
  } else {
    SavePreset(preset, response.preset_data);
  }
}

void client_send_preset_request(ClientState& client, std::string_view uri, const SettingsRequest& request) {
  const TempRam scratch(request.preset_data.size() + kRequestOverhead);
  if (!scratch) return;
  const auto body = pb_encode(request, scratch.bytes());
  if (!body) {
    SP_LOG(kLogError, "Error encoding SettingsRequest!");
    return;
  }
  const auto on_reply = [&client, preset_id = client.preset.preset_id](int, int error, ByteView reply) {
    client_on_preset_response(client.preset, preset_id, error, reply);
  };
  if (hermes_request(HERMES_POST, uri, *body, kTimeoutSeconds, on_reply) < 0) {
    SP_LOG(kLogError, "Error sending preset request");
  }
}

}  // namespace

void SendPresetSubscription(ClientState& client) {
  client.preset.resend_pending = false;
  client_send_preset_request(client, util_format_presets_uri(client.saved->config.device_id),
                             {.preset_data = client.preset.buffer.first(client.preset.stored_length)});
}

void SendPlayPreset(ClientState& client, ByteView data, uint32_t position_ms, int alias_index) {
  client_send_preset_request(
      client, util_format_play_preset_uri(client.saved->config.device_id),
      {.preset_data = data, .value = position_ms, .alias_id = alias_index_to_id(alias_index)});
}

}  // namespace orvik::spotify

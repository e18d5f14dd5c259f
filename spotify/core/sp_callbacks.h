#pragma once

// The integration's callbacks. All run on the client's thread with the registered context as their last
// argument. Inside one, the getters may be called; commands are refused with kSpErrorReentrantCall.

#include <cstddef>
#include <cstdint>

namespace orvik::spotify {

enum kSpPlaybackNotify : int32_t {
  kSpPlaybackNotifyPlay = 0,
  kSpPlaybackNotifyPause = 1,
  kSpPlaybackNotifyTrackChanged = 2,
  kSpPlaybackNotifyNext = 3,
  kSpPlaybackNotifyPrev = 4,
  kSpPlaybackNotifyShuffleOn = 5,
  kSpPlaybackNotifyShuffleOff = 6,
  kSpPlaybackNotifyRepeatOn = 7,
  kSpPlaybackNotifyRepeatOff = 8,
  kSpPlaybackNotifyBecameActive = 9,
  kSpPlaybackNotifyBecameInactive = 10,
  kSpPlaybackNotifyAudioDeliveryDone = 13,
  kSpPlaybackNotifyContextChanged = 14,
  kSpPlaybackNotifyMetadataChanged = 16,
  kSpPlaybackNotifyNoDataToPlay = 18,
  kSpPlaybackNotifyQueued = 19,
};

enum kSpConnectionNotify : int32_t {
  kSpConnectionNotifyLoggedIn = 0,
  kSpConnectionNotifyLoggedOut = 1,
  kSpConnectionNotifyTemporaryError = 2,
  kSpConnectionNotifyDisconnect = 3,
  kSpConnectionNotifyReconnect = 4,
  kSpConnectionNotifyProductStateChanged = 5,
  kSpConnectionNotifyZeroConfVarsChanged = 6,
  kSpConnectionNotifyDataSent = 7,
};

// Login and connection. An empty blob in on_new_credentials means: forget what was stored.
struct SpConnectionCallbacks {
  void (*on_notify)(kSpConnectionNotify event, void* context) = nullptr;
  void (*on_new_credentials)(const char* blob, const char* user_name, void* context) = nullptr;
  void (*on_message)(const char* text, void* context) = nullptr;
};

// Transport, volume and presets.
struct SpPlaybackCallbacks {
  void (*on_notify)(kSpPlaybackNotify event, void* context) = nullptr;
  void (*on_seek)(uint32_t position_ms, void* context) = nullptr;
  void (*on_apply_volume)(uint16_t volume, bool remote, void* context) = nullptr;
  int32_t (*on_save_preset)(int32_t preset_id, uint32_t position_ms, const uint8_t* buffer, size_t length,
                            int32_t error, void* context) = nullptr;
};

// Delivery of compressed audio, one stream for each track. All six are required.
struct SpStreamCallbacks {
  void (*on_start)(uint32_t stream_id, int32_t media_format, uint32_t size, uint32_t format_specifics,
                   void* context) = nullptr;
  // Returns how many bytes it took; `offset` is that of the first byte in the file.
  size_t (*on_data)(uint32_t stream_id, const uint8_t* data, size_t length, uint32_t offset,
                    void* context) = nullptr;
  void (*on_end)(uint32_t stream_id, void* context) = nullptr;
  uint32_t (*on_pos)(uint32_t stream_id, void* context) = nullptr;
  void (*on_seek)(uint32_t stream_id, uint32_t position_ms, void* context) = nullptr;
  // Names the stream that was playing and returns its position.
  uint32_t (*on_flush)(uint32_t* stream_id, void* context) = nullptr;
};

// Only for a device that is configured with aliases.
struct SpDeviceAliasCallbacks {
  void (*on_selected_device_alias_changed)(int32_t alias_index, void* context) = nullptr;
  void (*on_device_aliases_update_done)(int32_t error, void* context) = nullptr;
};

// Receives every log line, without a newline.
struct SpDebugCallbacks {
  void (*on_message)(const char* line, void* context) = nullptr;
};

}  // namespace orvik::spotify

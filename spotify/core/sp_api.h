#pragma once

// The public interface of the Connect client.
//
// The client is single-threaded: every function must be called on the thread that called SpInit, and all
// callbacks run there. A command returns once its events have reached the modules; what comes of it is
// reported later through the callbacks.

#include <cstddef>
#include <cstdint>

#include "spotify/core/log.h"
#include "spotify/core/sp_callbacks.h"
#include "spotify/core/sp_error.h"
#include "spotify/core/sp_platform.h"
#include "spotify/core/sp_types.h"

namespace orvik::spotify {

// Life cycle. After a logout the client re-creates itself and keeps its callbacks, volume and names.
kSpError SpInit(const SpConfig* config);
kSpError SpFree();
// Does all network work and delivers all callbacks. Waits at most 10 ms for activity.
kSpError SpPumpEvents();
const char* SpGetLibraryVersion();
const char* SpGetBrandName();
const char* SpGetModelName();

// Callbacks. Only the debug callback may be registered before SpInit.
kSpError SpRegisterConnectionCallbacks(const SpConnectionCallbacks* callbacks, void* context);
kSpError SpRegisterDeviceAliasCallbacks(const SpDeviceAliasCallbacks* callbacks, void* context);
kSpError SpRegisterPlaybackCallbacks(const SpPlaybackCallbacks* callbacks, void* context);
kSpError SpRegisterStreamCallbacks(const SpStreamCallbacks* callbacks, void* context);
kSpError SpRegisterDebugCallbacks(const SpDebugCallbacks* callbacks, void* context);

// Platform hooks. Sockets and root certificates can only be changed before SpInit; TLS cannot be replaced.
kSpError SpRegisterDnsHALCallbacks(const SpDnsHALCallbacks* callbacks, void* context);
kSpError SpGetDefaultDnsHALCallbacks(SpDnsHALCallbacks* callbacks_out);
kSpError SpRegisterSocketHALCallbacks(const SpSocketHALCallbacks* callbacks, void* context);
kSpError SpGetDefaultSocketHALCallbacks(SpSocketHALCallbacks* callbacks_out, void** context_out);
kSpError SpRegisterTLSCallbacks(const SpTLSCallbacks* callbacks, void* context);
// DER, or PEM whose length includes a terminating zero.
kSpError SpTLSAddCARootCert(const uint8_t* bytes, size_t length, int* result_out);
kSpError SpTLSFreeCARootCerts();

// Logging. A null category means all.
kSpError SpLogRegisterTraceObject(SpTraceObject* trace);
kSpError SpLogSetLevel(const char* category, int32_t level);
kSpError SpLogGetLevels(char* buffer, size_t size);

// Login. Success means that the request was stored; any other user is logged out first.
kSpError SpConnectionLoginPassword(const char* user, const char* password);
kSpError SpConnectionLoginBlob(const char* user, const char* blob);
kSpError SpConnectionLoginOauthToken(const char* token);
kSpError SpConnectionLoginZeroConf(const char* user, const char* blob, const char* client_key,
                                   const char* login_id, const char* token_type);
kSpError SpConnectionLogout();
// The kind of network; 0 is none.
kSpError SpConnectionSetConnectivity(int connectivity);
int SpConnectionGetConnectivity();
bool SpConnectionIsLoggedIn();
const char* SpConnectionGetAckId();
const char* SpGetCanonicalUsername();
const char* SpGetLoginUsername();
uint64_t SpGetServerTime();

// Discovery.
kSpError SpZeroConfGetVars(SpZeroConfVars* vars_out);
kSpError SpZeroConfAnnouncePause();
kSpError SpZeroConfAnnounceResume();

// Playback control. The alias index is kSpNoAlias on a device without aliases.
kSpError SpPlaybackPlay(int alias_index);
kSpError SpPlaybackBecomeActiveDevice(int alias_index);
kSpError SpPlaybackPause();
kSpError SpPlaybackSkipToNext();
kSpError SpPlaybackSkipToPrev();
kSpError SpPlaybackSeek(uint32_t position_ms);
kSpError SpPlaybackSeekRelative(int32_t offset_ms);
kSpError SpPlaybackEnableShuffle(int enable);
kSpError SpPlaybackEnableRepeat(uint32_t mode);
kSpError SpPlaybackCycleRepeatMode();
kSpError SpPlaybackUpdateVolume(uint16_t volume);
kSpError SpPlaybackSetDeviceInactive();
// 0: unavailable and inactive; 1: unavailable; 2: available.
kSpError SpPlaybackSetAvailableToPlay(uint32_t value);
kSpError SpPlaybackSetDeviceControllable(uint32_t value);
kSpError SpPlaybackIncreaseUnderrunCount(uint32_t count);
kSpError SpPlaybackSetBitrate(uint32_t bitrate);
kSpError SpPlaybackSetBandwidthLimit(uint32_t limit);
kSpError SpOfflineBandwidthLimitingDutyCycleSetTime(uint32_t time);
kSpError SpPlaybackSetRedeliveryMode(uint32_t mode);

uint32_t SpPlaybackGetPosition();
uint16_t SpPlaybackGetVolume();
bool SpPlaybackIsPlaying();
bool SpPlaybackIsAdPlaying();
bool SpPlaybackIsShuffled();
bool SpPlaybackIsRepeated();
uint32_t SpPlaybackGetRepeatMode();
bool SpPlaybackIsActiveDevice();
bool SpPlaybackIsAvailableToPlay();
// 0 or 1; kSpErrorNotInitialised without a client.
int SpPlaybackIsDeviceControllable();
bool SpPlaybackIsRedeliveryModeActivated();

// Content and presets.
kSpError SpPlayUri(const char* uri, int32_t index, int32_t offset_ms, const SpPlayOrigin* origin,
                   int alias_index);
kSpError SpPlayContextUri(const char* context_uri, const char* track_uri, int32_t offset_ms,
                          const SpPlayOrigin* origin, int alias_index);
kSpError SpPlayUriWithOptions(const char* uri, const SpPlayOptions* options, int alias_index);
kSpError SpQueueUri(const char* uri);
// The buffer, of at least 2064 bytes, receives what on_save_preset announces.
kSpError SpPresetSubscribe(int32_t preset_id, uint8_t* buffer, size_t buffer_size);
kSpError SpPresetUnsubscribe();
kSpError SpPlayPreset(int32_t preset_id, uint32_t playback_position, const uint8_t* blob, size_t blob_length,
                      int alias_index);
kSpError SpPlayPresetEx(int32_t preset_id, const uint8_t* blob, size_t blob_length, int flag,
                        uint32_t position_ms, const SpPlayOrigin* origin, int alias_index);

// Metadata. Index 0 is the current track, 1 the next, -1 the previous.
kSpError SpGetMetadata(SpMetadata* metadata_out, int relative_index);
kSpError SpGetMetadataValidRange(int* first_out, int* last_out);
kSpError SpGetMetadataImageURL(const char* image_uri, char* buffer, size_t size);
kSpError SpGetPlayerCookie(char* buffer, size_t size);

// How the device presents itself to apps.
kSpError SpSetDisplayName(const char* name);
kSpError SpSetVolumeSteps(uint32_t steps);
kSpError SpSetDeviceIsGroup(int is_group);
kSpError SpEnableConnect();
kSpError SpDisableConnect();
kSpError SpSetDeviceAliases(const SpDeviceAliases* aliases);
// An alias index; kSpErrorNotInitialised without a client, kSpApiNotSupported without aliases.
int SpGetSelectedDeviceAlias();

// What became of the audio that the stream callbacks delivered.
kSpError SpNotifyTrackLength(uint32_t delivery_id, uint32_t length_ms);
kSpError SpNotifyTrackError(uint32_t delivery_id, uint32_t position_ms, const char* text);
kSpError SpNotifyStreamPlaybackStarted(uint32_t delivery_id);
kSpError SpNotifyStreamPlaybackContinued(uint32_t delivery_id);
kSpError SpNotifyStreamPlaybackFinishedNaturally(uint32_t delivery_id, uint32_t position_ms);
kSpError SpNotifySeekComplete(uint32_t delivery_id);
kSpError SpSetDownloadPosition(uint32_t delivery_id, uint32_t byte_offset);

}  // namespace orvik::spotify

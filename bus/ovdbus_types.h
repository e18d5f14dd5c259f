#pragma once

/* The types of libovdbus; include "ovdbus.h". Text is NUL-terminated UTF-8. Pointers in records are borrowed
 * for the call that receives the record; callback tables are copied. */

#include <stdbool.h>
#include <stdint.h>

/* In C++ the enumerations need a fixed type to hold every number that C or the bus can put in them. */
#ifdef __cplusplus
#define OVDBUS_ENUM(name) enum name : uint32_t
#else
#define OVDBUS_ENUM(name) enum name
#endif

/* Never 0. */
typedef uint32_t OVDBusHandle;

/* clang-format off */
typedef OVDBUS_ENUM(OVDBusLogLevel) {
  OVDBUS_ALWAYS = 0,
  OVDBUS_CRITICAL = 1,
  OVDBUS_ERROR = 2,
  OVDBUS_WARNING = 3,
  OVDBUS_INFO = 4,
  OVDBUS_VERBOSE = 5,
  OVDBUS_NONE = 6,
} OVDBusLogLevel;

typedef OVDBUS_ENUM(OVDBusBusType) {
  OVDBUS_BUS_TYPE_SYSTEM = 0,
  OVDBUS_BUS_TYPE_SESSION = 1,
} OVDBusBusType;

/* Selects the player's decoder for a URI. */
typedef OVDBUS_ENUM(OVDBusPlaybackSourceType) {
  OVDBUS_UNDEFINED = 0,
  OVDBUS_HTTP = 1,
  OVDBUS_HTTP_LIVE = 2,
  OVDBUS_LOCAL_FILE = 3,
  OVDBUS_NETWORK_FILE = 4,
  OVDBUS_BUFFERED_SOCKET = 5,
  OVDBUS_AVDTP = 6,
  OVDBUS_NULL_PLAYBACK = 7,
} OVDBusPlaybackSourceType;

typedef OVDBUS_ENUM(OVDBusQueueRepeat) {
  OVDBUS_QUEUE_REPEAT_OFF = 0,
  OVDBUS_QUEUE_REPEAT_ALL = 1,
  OVDBUS_QUEUE_REPEAT_ONE = 2,
} OVDBusQueueRepeat;

typedef OVDBUS_ENUM(OVDBusPlaybackState) {
  OVDBUS_IDLE_STATE = 0,
  OVDBUS_PAUSED_STATE = 1,
  OVDBUS_PLAYING_STATE = 2,
} OVDBusPlaybackState;

/* What the player forwards to the owner of the current item. A seek's argument is the offset in ms. */
typedef OVDBUS_ENUM(OVDBusRequest) {
  OVDBUS_REQUEST_NONE = 0,
  OVDBUS_REQUEST_NEXT = 1,
  OVDBUS_REQUEST_PREVIOUS = 2,
  OVDBUS_REQUEST_STOP = 4,
  OVDBUS_REQUEST_PAUSE = 8,
  OVDBUS_REQUEST_PAUSE_TOGGLE = 16,
  OVDBUS_REQUEST_RESUME = 32,
  OVDBUS_REQUEST_SEEK = 64,
  OVDBUS_REQUEST_STANDBY = 128,
} OVDBusRequest;

/* The properties that on_metadata reports as changed. */
enum {
  OVDBUS_METADATA_FLAG_META_VERSION = 0x1,
  OVDBUS_METADATA_FLAG_TRACK_NAME = 0x2,
  OVDBUS_METADATA_FLAG_TRACK_UID = 0x4,
  OVDBUS_METADATA_FLAG_TRACK_GENRE = 0x8,
  OVDBUS_METADATA_FLAG_TRACK_POSITION = 0x10,
  OVDBUS_METADATA_FLAG_TRACK_DURATION = 0x20,
  OVDBUS_METADATA_FLAG_TRACK_BITRATE = 0x40,
  OVDBUS_METADATA_FLAG_TRACK_SAMPLE_BITDEPTH = 0x80,
  OVDBUS_METADATA_FLAG_TRACK_SAMPLE_RATE = 0x100,
  OVDBUS_METADATA_FLAG_TRACK_CHANNELS = 0x200,
  OVDBUS_METADATA_FLAG_TRACK_CODEC = 0x400,
  OVDBUS_METADATA_FLAG_STATION_NAME = 0x800,
  OVDBUS_METADATA_FLAG_STATION_ID = 0x1000,
  OVDBUS_METADATA_FLAG_ALBUM_NAME = 0x2000,
  OVDBUS_METADATA_FLAG_ALBUM_ID = 0x4000,
  OVDBUS_METADATA_FLAG_ARTIST_NAME = 0x8000,
  OVDBUS_METADATA_FLAG_ARTIST_ID = 0x10000,
  OVDBUS_METADATA_FLAG_THUMBNAIL_URI = 0x20000,
};

typedef OVDBUS_ENUM(OVDBusActionStatus) {
  OVDBUS_ACTION_STATUS_SUCCESS = 0,
  OVDBUS_ACTION_STATUS_FAILURE = 1,          /* also: the bus call failed */
  OVDBUS_ACTION_STATUS_INVALID_ARGUMENT = 2, /* also: a null argument or an unknown handle */
  OVDBUS_ACTION_STATUS_NOT_PERMITTED = 3,
  OVDBUS_ACTION_STATUS_IN_PROGRESS = 4,
  OVDBUS_ACTION_STATUS_NOT_FOUND = 5,
  OVDBUS_ACTION_STATUS_ACCESS_DENIED = 6,
  OVDBUS_ACTION_STATUS_NEGOTIATION_FAILED = 7,
} OVDBusActionStatus;

typedef OVDBUS_ENUM(OVDBusActionSettingType) {
  OVDBUS_ACTION_SETTING_TYPE_BOOL = 0,
  OVDBUS_ACTION_SETTING_TYPE_INT32 = 1,
  OVDBUS_ACTION_SETTING_TYPE_DOUBLE = 2,
  OVDBUS_ACTION_SETTING_TYPE_STRING = 3,
} OVDBusActionSettingType;
/* clang-format on */

/* A media-center setting. The string is the library's: it lives for the callback that got it, or until the
 * handle's next ovdbus_get_setting. */
typedef union OVDBusActionSettingValue {
  bool bool_value;
  int32_t int32_value;
  double double_value;
  const char* string_value;
} OVDBusActionSettingValue;

/* One wireless speaker. */
typedef struct OVDBusSpeakerProperty {
  uint32_t speaker_id;
  char type[64];
  uint32_t model_id;
  char model_name[64];
  bool master;
  char serial[64];
  char mac[64];
  char dsp_version[64];
  char rf_version[64];
  char position[64];
  uint32_t signal_quality;
  char status[64];
} OVDBusSpeakerProperty;

/* A track. A null field is not set and not sent. Times are in ms. */
typedef struct OVDBusMetadata {
  const char* track_name;
  const char* track_uid;
  const char* track_genre;
  const uint32_t* track_position;
  const uint32_t* track_duration;
  const uint32_t* track_bitrate;
  const uint32_t* track_sample_bitdepth;
  const uint32_t* track_sample_rate;
  const uint32_t* track_channels;
  const char* track_codec;
  const char* station_name;
  const uint32_t* station_id;
  const char* album_name;
  const uint32_t* album_id;
  const char* artist_name;
  const uint32_t* artist_id;
  const char* thumbnail_uri;
} OVDBusMetadata;

typedef struct OVDBusAudioFormat {
  uint32_t sink_buffer_ms;
  uint32_t sampling_rate_hz;
  uint8_t bits_per_sample;
  const char* codec; /* a media type, such as "audio/x-raw" */
  uint8_t channels;
  bool gapless_enabled;
  bool signed_sample;
  bool little_endian_sample;
  uint32_t unmute_delay_ms; /* from the start of output to the amplifier's unmute */
} OVDBusAudioFormat;

typedef struct OVDBusGetSamplesRequest {
  uint32_t num_samples; /* of all channels together */
  uint32_t bits_per_sample;
  bool signed_sample;
  bool little_endian_sample;
  uint64_t duration_ns;
  uint64_t pts_ns; /* on the player's running time */
  bool triggered;  /* the player has had a trigger for this stream, at any time before */
} OVDBusGetSamplesRequest;

/* The player's running time and CLOCK_MONOTONIC_RAW, read together, in ns. */
typedef struct OVDBusClockValue {
  uint64_t player_clock;
  uint64_t system_clock;
} OVDBusClockValue;

/* When the source's first sample is to play, on the player's running time. */
typedef struct OVDBusTriggerValue {
  uint64_t trigger_time_ns;
} OVDBusTriggerValue;

/* Callbacks. `data` is that of the table they came from; a null entry is skipped. */
typedef void (*OVDBusBasicAction)(void* data);
typedef void (*OVDBusHostnameChangedAction)(const char* hostname, const char* caller_id, void* data);
typedef void (*OVDBusSpeakerConfigChangedAction)(const char* layout, uint32_t num_speakers,
                                                 const OVDBusSpeakerProperty* speakers, void* data);
/* "brightness" -25..25 or "boost" -50..50. */
typedef void (*OVDBusOutputCorrectionChangedAction)(const char* correction_type, int32_t value);
typedef void (*OVDBusSettingChangedAction)(const char* id, OVDBusActionSettingType type,
                                           OVDBusActionSettingValue value, void* data);
typedef void (*OVDBusPlayableChangedAction)(const char* old_published_id, const char* old_track_uid,
                                            const char* new_published_id, const char* new_track_uid,
                                            void* data);
typedef void (*OVDBusShuffleAction)(bool shuffle, void* data);
typedef void (*OVDBusRepeatAction)(OVDBusQueueRepeat repeat, void* data);
typedef void (*OVDBusVolumeAction)(int32_t percentage, bool mute, const char* caller_id, void* data);
typedef void (*OVDBusMasterAction)(const char* master_id, void* data);
typedef void (*OVDBusMetadataAction)(const char* object_path, uint32_t flags, void* data);
typedef void (*OVDBusPlayerStateAction)(OVDBusPlaybackState state, void* data);
typedef void (*OVDBusRequestAction)(OVDBusRequest request, uint32_t argument, void* data);
typedef void (*OVDBusProgressAction)(uint32_t elapsed_ms, void* data);
typedef void (*OVDBusProgressSeek)(uint32_t old_ms, uint32_t new_ms, void* data);
typedef void (*OVDBusWarningAction)(const char* warning, void* data);
/* Returns the samples written. Any count but the one asked for makes the whole answer silence. */
typedef int (*OVDBusGetSamples)(const OVDBusGetSamplesRequest* request, void* buffer, void* data);
typedef void (*OVDBusClockReady)(void* data);
typedef void (*OVDBusClockUpdate)(const OVDBusClockValue* clock_value, void* data);

/* Called on the main context that was the thread's default in ovdbus_init_dbus_client. */
typedef struct OVDBusClientCallbacks {
  OVDBusBasicAction on_playerrestarted; /* the player has come onto the bus: make the component anew */
  OVDBusHostnameChangedAction on_hostname_changed;
  OVDBusSpeakerConfigChangedAction on_speaker_config_changed;
  OVDBusOutputCorrectionChangedAction on_output_correction_changed;
  OVDBusSettingChangedAction on_setting_changed;
  void* data;
} OVDBusClientCallbacks;

typedef struct OVDBusParams {
  OVDBusClientCallbacks client_callbacks;
  OVDBusBusType bus_type;
  const char* name; /* the component id; the client owns "com.vantrell." followed by it */
} OVDBusParams;

/* Called, like the status callbacks, on the main context that was the thread's default in
 * ovdbus_init_component. */
typedef struct OVDBusControlCallbacks {
  OVDBusMasterAction on_current_master;
  OVDBusPlayerStateAction on_playerstate;
  OVDBusProgressAction on_progress;
  OVDBusProgressSeek on_progress_seek;
  OVDBusWarningAction on_warning;
  OVDBusBasicAction on_track_ending;
  OVDBusBasicAction on_track_ended;
  OVDBusBasicAction on_stop;   /* paused to idle only */
  OVDBusBasicAction on_pause;  /* playing to paused */
  OVDBusBasicAction on_resume; /* paused to playing */
  OVDBusBasicAction on_next;
  OVDBusBasicAction on_previous;
  OVDBusShuffleAction on_shuffle;
  OVDBusRepeatAction on_repeat;
  OVDBusVolumeAction on_volume;
  OVDBusMetadataAction on_metadata; /* for any playable, not only the current one */
  OVDBusRequestAction on_request;   /* every request, whoever it is meant for */
  void* data;
} OVDBusControlCallbacks;

typedef struct OVDBusStatusCallbacks {
  OVDBusBasicAction on_becameactive; /* the current item is now this component's */
  OVDBusBasicAction on_becameinactive;
  OVDBusPlayableChangedAction on_playablechanged;
  void* data;
} OVDBusStatusCallbacks;

typedef struct OVDBusComponentParams {
  bool is_controller;       /* may steer the player without being master */
  uint32_t request_bitmask; /* the OVDBusRequest bits that it handles */
  OVDBusControlCallbacks ctrl_callbacks;
  OVDBusStatusCallbacks status_callbacks;
} OVDBusComponentParams;

/* get_samples runs on the socket's streaming thread, the other two on its datagram thread. */
typedef struct OVDBusSocketCallbacks {
  OVDBusGetSamples get_samples;
  OVDBusClockReady clock_ready;
  OVDBusClockUpdate clock_update;
  void* data;
} OVDBusSocketCallbacks;

typedef struct OVDBusSocketParams {
  OVDBusSocketCallbacks socket_callbacks;
} OVDBusSocketParams;

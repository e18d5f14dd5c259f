#pragma once

/* libovdbus: how a source program meets the player and the platform. Usable from C and C++.
 *
 * The usual order is ovdbus_init, ovdbus_init_dbus_client, ovdbus_init_component, then requests, with
 * ovdbus_init_socket and ovdbus_term_socket around each PCM stream, and at the end ovdbus_term.
 *
 * Any thread may call any function, also from a callback; bus calls block until they are answered. A null
 * argument or an unknown handle fails without bus traffic. A getter writes its result only on success, and
 * cuts text to fit its buffer. */

#include <stddef.h>

#include "ovdbus_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Log and handles */

void ovdbus_log_level(OVDBusLogLevel level);
/* At most 1023 characters of a message are printed. */
void ovdbus_log(OVDBusLogLevel level, const char* format, ...) __attribute__((format(printf, 2, 3)));
bool ovdbus_init(OVDBusHandle* handle);
/* Ends the handle's socket, component and client too. */
bool ovdbus_term(OVDBusHandle handle);
bool ovdbus_init_dbus_client(OVDBusHandle handle, const OVDBusParams* params);
bool ovdbus_term_dbus_client(OVDBusHandle handle);

/* Component and mastership */

bool ovdbus_init_component(OVDBusHandle handle, const OVDBusComponentParams* component_params);
bool ovdbus_term_component(OVDBusHandle handle);
/* Whether the player's current item is this component's. */
bool ovdbus_is_current_component(OVDBusHandle handle);
bool ovdbus_is_current_master(OVDBusHandle handle);
bool ovdbus_get_current_master(OVDBusHandle handle, size_t size, char* buffer);
bool ovdbus_master(OVDBusHandle handle);

/* Producer socket */

/* Gives the URI to play as OVDBUS_BUFFERED_SOCKET. */
bool ovdbus_init_socket(OVDBusHandle handle, const OVDBusSocketParams* socket_params, size_t uri_buffer_size,
                        char* uri_buffer);
bool ovdbus_trigger_socket(OVDBusHandle handle, const OVDBusTriggerValue* trigger_value);
/* Waits for socket callbacks in progress: do not call it from one, or holding a lock that they take. */
bool ovdbus_term_socket(OVDBusHandle handle);

/* Playback and queue */

/* Idle on any failure. */
OVDBusPlaybackState ovdbus_get_playback_state(OVDBusHandle handle);
/* Metadata and format may be null. */
bool ovdbus_play(OVDBusHandle handle, OVDBusPlaybackSourceType type, const char* uri,
                 const OVDBusMetadata* metadata, const OVDBusAudioFormat* format);
/* Position -1 is the end of the queue. */
bool ovdbus_queue_item(OVDBusHandle handle, OVDBusPlaybackSourceType type, const char* uri,
                       const OVDBusMetadata* metadata, const OVDBusAudioFormat* format, int32_t position,
                       bool reshuffle);
bool ovdbus_play_item(OVDBusHandle handle, uint32_t position);
bool ovdbus_unqueue_item(OVDBusHandle handle, uint32_t position);
bool ovdbus_get_queue_size(OVDBusHandle handle, uint32_t* size);
bool ovdbus_get_queue_position(OVDBusHandle handle, uint32_t* position);
bool ovdbus_stop(OVDBusHandle handle);
bool ovdbus_queue_clear(OVDBusHandle handle);
bool ovdbus_seek_offset(OVDBusHandle handle, uint32_t offset_ms);
bool ovdbus_shuffletoggle(OVDBusHandle handle);
bool ovdbus_repeattoggle(OVDBusHandle handle);
bool ovdbus_shuffle(OVDBusHandle handle, bool enable);
bool ovdbus_pause(OVDBusHandle handle);
bool ovdbus_resume(OVDBusHandle handle);
bool ovdbus_repeat(OVDBusHandle handle, OVDBusQueueRepeat mode);
bool ovdbus_pausetoggle(OVDBusHandle handle);
bool ovdbus_get_progress(OVDBusHandle handle, uint32_t* elapsed_ms);
bool ovdbus_get_poll_period(OVDBusHandle handle, uint32_t* poll_period_ms);
bool ovdbus_flush(OVDBusHandle handle);
bool ovdbus_set_progress_offset(OVDBusHandle handle, bool notify, uint32_t offset_ms);
bool ovdbus_notify_playback_state(OVDBusHandle handle, OVDBusPlaybackState state);
bool ovdbus_set_soft_volume(OVDBusHandle handle, uint32_t percentage);
bool ovdbus_get_soft_volume(OVDBusHandle handle, uint32_t* percentage);

/* Metadata of the player's current item, whoever owns it */

bool ovdbus_init_metadata(OVDBusMetadata* metadata);
bool ovdbus_set_metadata(OVDBusHandle handle, const OVDBusMetadata* metadata);
bool ovdbus_get_metadata_published_id(OVDBusHandle handle, size_t size, char* buffer);
bool ovdbus_get_metadata_version(OVDBusHandle handle, uint32_t* value);
bool ovdbus_get_metadata_track_name(OVDBusHandle handle, size_t size, char* buffer);
bool ovdbus_get_metadata_track_uid(OVDBusHandle handle, size_t size, char* buffer);
bool ovdbus_get_metadata_track_genre(OVDBusHandle handle, size_t size, char* buffer);
bool ovdbus_get_metadata_track_position(OVDBusHandle handle, uint32_t* value);
bool ovdbus_get_metadata_track_duration(OVDBusHandle handle, uint32_t* value);
bool ovdbus_get_metadata_track_bitrate(OVDBusHandle handle, uint32_t* value);
bool ovdbus_get_metadata_track_sample_bitdepth(OVDBusHandle handle, uint32_t* value);
bool ovdbus_get_metadata_track_sample_rate(OVDBusHandle handle, uint32_t* value);
bool ovdbus_get_metadata_track_channels(OVDBusHandle handle, uint32_t* value);
bool ovdbus_get_metadata_track_codec(OVDBusHandle handle, size_t size, char* buffer);
bool ovdbus_get_metadata_station_name(OVDBusHandle handle, size_t size, char* buffer);
bool ovdbus_get_metadata_station_id(OVDBusHandle handle, uint32_t* value);
bool ovdbus_get_metadata_album_name(OVDBusHandle handle, size_t size, char* buffer);
bool ovdbus_get_metadata_album_id(OVDBusHandle handle, uint32_t* value);
bool ovdbus_get_metadata_artist_name(OVDBusHandle handle, size_t size, char* buffer);
bool ovdbus_get_metadata_artist_id(OVDBusHandle handle, uint32_t* value);
bool ovdbus_get_metadata_thumbnail_uri(OVDBusHandle handle, size_t size, char* buffer);

/* Platform requests made in the component's name; they need a registered component */

bool ovdbus_set_hostname(OVDBusHandle handle, const char* hostname);
bool ovdbus_set_hard_volume(OVDBusHandle handle, uint32_t percentage);
bool ovdbus_get_hard_volume(OVDBusHandle handle, int32_t* percentage);
bool ovdbus_increment_volume(OVDBusHandle handle, uint32_t step);
bool ovdbus_decrement_volume(OVDBusHandle handle, uint32_t step);
bool ovdbus_mute(OVDBusHandle handle);
bool ovdbus_unmute(OVDBusHandle handle);
bool ovdbus_request_standby(OVDBusHandle handle);

/* Device settings; they need only the client */

bool ovdbus_get_hostname(OVDBusHandle handle, size_t size, char* buffer);
bool ovdbus_get_default_hostname(OVDBusHandle handle, size_t size, char* buffer);
bool ovdbus_get_model(OVDBusHandle handle, size_t size, char* buffer);
bool ovdbus_get_product_name(OVDBusHandle handle, size_t size, char* buffer);
bool ovdbus_get_version(OVDBusHandle handle, size_t size, char* buffer);
bool ovdbus_get_bluetooth_address(OVDBusHandle handle, size_t size, char* buffer);
/* Of the first interface whose name begins with the prefix. */
bool ovdbus_get_network_mac_address(OVDBusHandle handle, const char* prefix, size_t size, char* buffer);
/* Creates the directory if need be. */
bool ovdbus_get_temporary_artwork_dir(OVDBusHandle handle, size_t size, char* buffer);
bool ovdbus_get_serial_number(OVDBusHandle handle, uint32_t* serial_number);
bool ovdbus_get_hard_revision(OVDBusHandle handle, uint32_t* revision);
bool ovdbus_get_model_id(OVDBusHandle handle, uint32_t* model_id);
bool ovdbus_get_speaker_properties(OVDBusHandle handle, uint32_t max, OVDBusSpeakerProperty* properties,
                                   uint32_t* num_speakers);
/* -25..25 */
bool ovdbus_set_dsp_brightness_correction_level(OVDBusHandle handle, int32_t level);
bool ovdbus_get_dsp_brightness_correction_level(OVDBusHandle handle, int32_t* correction);
/* -50..50 */
bool ovdbus_set_dsp_bass_correction_level(OVDBusHandle handle, int32_t level);
bool ovdbus_get_dsp_bass_correction_level(OVDBusHandle handle, int32_t* correction);
/* 0..180 */
bool ovdbus_set_dsp_subwoofer_phase(OVDBusHandle handle, uint32_t speaker_id, uint32_t phase);
bool ovdbus_get_dsp_subwoofer_phase(OVDBusHandle handle, uint32_t speaker_id, uint32_t* phase);
bool ovdbus_set_dsp_subwoofer_invert(OVDBusHandle handle, uint32_t speaker_id, bool invert);
bool ovdbus_get_dsp_subwoofer_invert(OVDBusHandle handle, uint32_t speaker_id, bool* invert);
bool ovdbus_set_dsp_subwoofer_level(OVDBusHandle handle, uint32_t speaker_id, int32_t level);
bool ovdbus_get_dsp_subwoofer_level(OVDBusHandle handle, uint32_t speaker_id, int32_t* level);
bool ovdbus_set_dsp_crossover_frequency(OVDBusHandle handle, uint32_t speaker_id, uint32_t frequency);
bool ovdbus_get_dsp_crossover_frequency(OVDBusHandle handle, uint32_t speaker_id, uint32_t* frequency);
bool ovdbus_set_dsp_highpass_filter_frequency(OVDBusHandle handle, uint32_t speaker_id, uint32_t frequency);
bool ovdbus_get_dsp_highpass_filter_frequency(OVDBusHandle handle, uint32_t speaker_id, uint32_t* frequency);
bool ovdbus_set_dsp_lowpass_filter_frequency(OVDBusHandle handle, uint32_t speaker_id, uint32_t frequency);
bool ovdbus_get_dsp_lowpass_filter_frequency(OVDBusHandle handle, uint32_t speaker_id, uint32_t* frequency);

/* Action service. An int result is an OVDBusActionStatus, and its text is written whatever the status */

int ovdbus_mount(OVDBusHandle handle, const char* source, const char* filesystemtype, const char* username,
                 const char* password, const char* options, size_t size, char* mountpoint);
int ovdbus_unmount(OVDBusHandle handle, const char* mountpoint);
int ovdbus_unmount_all(OVDBusHandle handle);
bool ovdbus_nmb_lookup(OVDBusHandle handle, const char* name, size_t size, char* buffer);
bool ovdbus_nmb_reverse_lookup(OVDBusHandle handle, const char* address, size_t size, char* buffer);
int ovdbus_wake_on_lan(OVDBusHandle handle, const char* mac_address);
int ovdbus_ip_to_mac_addr(OVDBusHandle handle, const char* ip_address, size_t size, char* buffer);
int ovdbus_smbname_share_list(OVDBusHandle handle, const char* name, const char* username,
                              const char* password, const char* type, size_t size, char* buffer);
int ovdbus_smbname_list(OVDBusHandle handle, size_t size, char* buffer);
int ovdbus_smbname_property(OVDBusHandle handle, const char* name, const char* key, size_t size,
                            char* buffer);
int ovdbus_smbname_remove(OVDBusHandle handle, const char* name);
int ovdbus_get_setting(OVDBusHandle handle, const char* id, OVDBusActionSettingType* setting_type,
                       OVDBusActionSettingValue* setting_value);

#ifdef __cplusplus
}
#endif

#pragma once

// The one place that keeps the integration's and the platform's functions, and the one way to call them.
// An invoker skips an absent callback and raises the callback depth around a present one. The registry is
// process-wide and belongs to the client's thread.

#include <cstddef>
#include <cstdint>
#include <span>

#include "spotify/core/sp_callbacks.h"
#include "spotify/core/sp_platform.h"
#include "spotify/core/sp_types.h"

namespace orvik::spotify {

// A null or empty record removes its family, and so does an incomplete stream record.
void cb_register_playback(const SpPlaybackCallbacks* callbacks, void* context);
void cb_register_stream(const SpStreamCallbacks* callbacks, void* context);
void cb_register_connection(const SpConnectionCallbacks* callbacks, void* context);
void cb_register_device_alias(const SpDeviceAliasCallbacks* callbacks, void* context);
void cb_register_dns(const SpDnsHALCallbacks* callbacks, void* context);
void cb_register_socket_hal(const SpSocketHALCallbacks* callbacks, void* context);
// Refuses an incomplete record and keeps the old one.
kSpError cb_register_tls(const SpTLSCallbacks* callbacks, void* context);
void cb_register_debug(const SpDebugCallbacks* callbacks, void* context);
void cb_register_error(SpCallbackError callback, void* context);
// Removes all but the debug and the error callback.
void cb_registry_clear();

bool cb_has_dns_hal();
bool cb_has_socket_hal();
bool cb_has_tls_hal();
bool cb_has_save_preset();
bool cb_has_debug();

// The integration. An absent callback gives 0.
void cb_playback_notify(kSpPlaybackNotify event);
void cb_playback_seek_notify(uint32_t position_ms);
void cb_playback_apply_volume(uint16_t volume, bool remote);
int32_t cb_playback_save_preset(int32_t preset_id, std::span<const uint8_t> data);
void cb_stream_on_start(uint32_t stream_id, int32_t media_format, uint32_t size);
size_t cb_stream_on_data(uint32_t stream_id, std::span<const uint8_t> data, uint32_t offset);
void cb_stream_on_end(uint32_t stream_id);
uint32_t cb_stream_get_position(uint32_t stream_id);
void cb_stream_on_seek_position(uint32_t stream_id, uint32_t position_ms);
uint32_t cb_stream_on_flush(uint32_t* stream_id);
void cb_connection_notify(kSpConnectionNotify event);
void cb_connection_new_credentials(const char* blob, const char* user_name);
void cb_connection_message(const char* text);
void cb_selected_device_alias_changed(int32_t alias_index);
void cb_device_aliases_update_done(int32_t error);
void cb_debug_message(const char* line);
void cb_error(kSpError error);

// The platform. An absent socket or TLS function gives kSpApiFailed.
int cb_dns_lookup(const char* host_name, SpSocketAddress* address);
int cb_socket_create(kSpSocketFamily family, kSpSocketKind kind, int pool, SpSocketHandle** out);
int cb_socket_set_option(SpSocketHandle* socket, kSpSocket option, const void* value);
int cb_socket_close(SpSocketHandle* socket);
int cb_socket_bind(SpSocketHandle* socket, uint16_t* port);
int cb_socket_listen(SpSocketHandle* socket, int backlog);
int cb_socket_connect(SpSocketHandle* socket, const SpSocketAddress& address);
int cb_socket_accept(SpSocketHandle* socket, int pool, SpSocketHandle** out, SpSocketAddress* peer);
int cb_socket_read(SpSocketHandle* socket, std::span<uint8_t> buffer, size_t* count);
int cb_socket_write(SpSocketHandle* socket, std::span<const uint8_t> data, size_t* count);
int cb_socket_read_from(SpSocketHandle* socket, std::span<uint8_t> buffer, const SpNativeAddress** sender,
                        size_t* count);
int cb_socket_write_to(SpSocketHandle* socket, std::span<const uint8_t> data, const SpNativeAddress* address,
                       size_t* count);
int cb_socket_error(SpSocketHandle* socket);
int cb_socket_readable(SpSocketHandle* socket);
int cb_socket_writable(SpSocketHandle* socket);
// Returns how many it filled in.
size_t cb_socket_local_addresses(std::span<SpSocketAddress> addresses);
const SpNativeAddress* cb_socket_address(const SpSocketAddress& address);
int cb_socket_pump(int timeout_ms);
int cb_tls_init();
int cb_tls_deinit();
int cb_tls_create(SpSocketHandle* socket, const char* host_name);
int cb_tls_handshake(SpSocketHandle* socket);
int cb_tls_read(SpSocketHandle* socket, std::span<uint8_t> buffer, size_t* count);
int cb_tls_write(SpSocketHandle* socket, std::span<const uint8_t> data, size_t* count);
void cb_tls_close(SpSocketHandle* socket);
int cb_tls_error_text(SpSocketHandle* socket, std::span<char> buffer);

}  // namespace orvik::spotify

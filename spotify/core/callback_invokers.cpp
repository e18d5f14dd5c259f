#include "spotify/core/api_callbacks.h"
#include "spotify/core/api_frame.h"
#include "spotify/core/callback_registry.h"
#include "spotify/core/errors.h"
#include "spotify/core/log.h"

namespace orvik::spotify {
namespace {

using Playback = SpPlaybackCallbacks;
using Stream = SpStreamCallbacks;
using Connection = SpConnectionCallbacks;
using Alias = SpDeviceAliasCallbacks;
using Socket = SpSocketHALCallbacks;
using Tls = SpTLSCallbacks;

// Keeps the integration from re-entering the client while one of its callbacks runs.
struct CallbackScope {
  CallbackScope() { client_callback_enter(); }
  ~CallbackScope() { client_callback_leave(); }
};

// Calls one member of a family; an absent one gives 0, null or nothing.
template <typename Record, typename Result, typename... Parameters, typename... Args>
Result Invoke(const CallbackFamily<Record>& family, Result (*Record::*member)(Parameters...), Args... args) {
  const auto function = family.callbacks.*member;
  if (!function) return Result();
  const CallbackScope scope;
  return function(args..., family.context);
}

template <typename Record, typename Function, typename... Args>
int InvokeHook(const CallbackFamily<Record>& family, Function Record::*member, Args... args) {
  return family.callbacks.*member ? Invoke(family, member, args...) : kSpApiFailed;
}

}  // namespace

void cb_playback_notify(kSpPlaybackNotify event) {
  Invoke(Callbacks().playback, &Playback::on_notify, event);
}

void cb_playback_seek_notify(uint32_t position_ms) {
  Invoke(Callbacks().playback, &Playback::on_seek, position_ms);
}

void cb_playback_apply_volume(uint16_t volume, bool remote) {
  Invoke(Callbacks().playback, &Playback::on_apply_volume, volume, remote);
}

int32_t cb_playback_save_preset(int32_t preset_id, std::span<const uint8_t> data) {
  return Invoke(Callbacks().playback, &Playback::on_save_preset, preset_id, 0u, data.data(), data.size(), 0);
}

void cb_stream_on_start(uint32_t stream_id, int32_t media_format, uint32_t size) {
  SP_LOG(kLogDebug, "cb_stream_on_start(id=%u, size=%u)", stream_id, size);
  Invoke(Callbacks().stream, &Stream::on_start, stream_id, media_format, size, 0u);
}

size_t cb_stream_on_data(uint32_t stream_id, std::span<const uint8_t> data, uint32_t offset) {
  return Invoke(Callbacks().stream, &Stream::on_data, stream_id, data.data(), data.size(), offset);
}

void cb_stream_on_end(uint32_t stream_id) {
  SP_LOG(kLogDebug, "cb_stream_on_end(id=%u)", stream_id);
  Invoke(Callbacks().stream, &Stream::on_end, stream_id);
}

uint32_t cb_stream_get_position(uint32_t stream_id) {
  const uint32_t position_ms = Invoke(Callbacks().stream, &Stream::on_pos, stream_id);
  SP_LOG(kLogDebug, "cb_stream_get_position(id=%u) = %u", stream_id, position_ms);
  return position_ms;
}

void cb_stream_on_seek_position(uint32_t stream_id, uint32_t position_ms) {
  SP_LOG(kLogDebug, "cb_stream_on_seek_position(id=%u, pos=%u)", stream_id, position_ms);
  Invoke(Callbacks().stream, &Stream::on_seek, stream_id, position_ms);
}

uint32_t cb_stream_on_flush(uint32_t* stream_id) {
  const uint32_t position_ms = Invoke(Callbacks().stream, &Stream::on_flush, stream_id);
  SP_LOG(kLogDebug, "cb_stream_on_flush() = (id=%u, pos=%u)", *stream_id, position_ms);
  return position_ms;
}

void cb_connection_notify(kSpConnectionNotify event) {
  Invoke(Callbacks().connection, &Connection::on_notify, event);
}

void cb_connection_new_credentials(const char* blob, const char* user_name) {
  Invoke(Callbacks().connection, &Connection::on_new_credentials, blob, user_name);
}

void cb_connection_message(const char* text) {
  Invoke(Callbacks().connection, &Connection::on_message, text);
}

void cb_selected_device_alias_changed(int32_t alias_index) {
  Invoke(Callbacks().device_alias, &Alias::on_selected_device_alias_changed, alias_index);
}

void cb_device_aliases_update_done(int32_t error) {
  Invoke(Callbacks().device_alias, &Alias::on_device_aliases_update_done, error);
}

void cb_debug_message(const char* line) { Invoke(Callbacks().debug, &SpDebugCallbacks::on_message, line); }

void cb_error(kSpError error) { Invoke(Callbacks().error, &ErrorCallback::on_error, error); }

int cb_dns_lookup(const char* host_name, SpSocketAddress* address) {
  return Invoke(Callbacks().dns, &SpDnsHALCallbacks::dns_lookup_callback, host_name, address);
}

int cb_socket_create(kSpSocketFamily family, kSpSocketKind kind, int pool, SpSocketHandle** out) {
  return InvokeHook(Callbacks().socket, &Socket::create, family, kind, pool, out);
}

int cb_socket_set_option(SpSocketHandle* socket, kSpSocket option, const void* value) {
  return InvokeHook(Callbacks().socket, &Socket::set_option, socket, option, value);
}

int cb_socket_close(SpSocketHandle* socket) { return InvokeHook(Callbacks().socket, &Socket::close, socket); }

int cb_socket_bind(SpSocketHandle* socket, uint16_t* port) {
  return InvokeHook(Callbacks().socket, &Socket::bind, socket, port);
}

int cb_socket_listen(SpSocketHandle* socket, int backlog) {
  return InvokeHook(Callbacks().socket, &Socket::listen, socket, backlog);
}

int cb_socket_connect(SpSocketHandle* socket, const SpSocketAddress& address) {
  return InvokeHook(Callbacks().socket, &Socket::connect, socket, &address);
}

int cb_socket_accept(SpSocketHandle* socket, int pool, SpSocketHandle** out, SpSocketAddress* peer) {
  return InvokeHook(Callbacks().socket, &Socket::accept, socket, pool, out, peer);
}

int cb_socket_read(SpSocketHandle* socket, std::span<uint8_t> buffer, size_t* count) {
  return InvokeHook(Callbacks().socket, &Socket::read, socket, buffer.data(), buffer.size(), count);
}

int cb_socket_write(SpSocketHandle* socket, std::span<const uint8_t> data, size_t* count) {
  return InvokeHook(Callbacks().socket, &Socket::write, socket, data.data(), data.size(), count);
}

int cb_socket_read_from(SpSocketHandle* socket, std::span<uint8_t> buffer, const SpNativeAddress** sender,
                        size_t* count) {
  return InvokeHook(Callbacks().socket, &Socket::read_from, socket, buffer.data(), buffer.size(), sender,
                    count);
}

int cb_socket_write_to(SpSocketHandle* socket, std::span<const uint8_t> data, const SpNativeAddress* address,
                       size_t* count) {
  return InvokeHook(Callbacks().socket, &Socket::write_to, socket, data.data(), data.size(), address, count);
}

int cb_socket_error(SpSocketHandle* socket) { return InvokeHook(Callbacks().socket, &Socket::error, socket); }

int cb_socket_readable(SpSocketHandle* socket) {
  return InvokeHook(Callbacks().socket, &Socket::readable, socket);
}

int cb_socket_writable(SpSocketHandle* socket) {
  return InvokeHook(Callbacks().socket, &Socket::writable, socket);
}

size_t cb_socket_local_addresses(std::span<SpSocketAddress> addresses) {
  size_t count = Callbacks().socket.callbacks.local_addresses ? addresses.size() : 0;
  Invoke(Callbacks().socket, &Socket::local_addresses, addresses.data(), &count);
  return count;
}

const SpNativeAddress* cb_socket_address(const SpSocketAddress& address) {
  return Invoke(Callbacks().socket, &Socket::address, &address);
}

int cb_socket_pump(int timeout_ms) { return InvokeHook(Callbacks().socket, &Socket::pump, timeout_ms); }

int cb_tls_init() { return InvokeHook(Callbacks().tls, &Tls::init); }

int cb_tls_deinit() { return InvokeHook(Callbacks().tls, &Tls::deinit); }

int cb_tls_create(SpSocketHandle* socket, const char* host_name) {
  return InvokeHook(Callbacks().tls, &Tls::create, socket, host_name);
}

int cb_tls_handshake(SpSocketHandle* socket) { return InvokeHook(Callbacks().tls, &Tls::handshake, socket); }

int cb_tls_read(SpSocketHandle* socket, std::span<uint8_t> buffer, size_t* count) {
  return InvokeHook(Callbacks().tls, &Tls::read, socket, buffer.data(), buffer.size(), count);
}

int cb_tls_write(SpSocketHandle* socket, std::span<const uint8_t> data, size_t* count) {
  return InvokeHook(Callbacks().tls, &Tls::write, socket, data.data(), data.size(), count);
}

void cb_tls_close(SpSocketHandle* socket) { Invoke(Callbacks().tls, &Tls::close, socket); }

int cb_tls_error_text(SpSocketHandle* socket, std::span<char> buffer) {
  return InvokeHook(Callbacks().tls, &Tls::error_text, socket, buffer.data(), buffer.size());
}

}  // namespace orvik::spotify

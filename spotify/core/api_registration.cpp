// The public functions that register callbacks, platform hooks, certificates and log categories.

#include "spotify/core/api_callbacks.h"
#include "spotify/core/api_frame.h"
#include "spotify/core/client_state.h"
#include "spotify/core/posix_network.h"
#include "spotify/core/sp_api.h"
#include "spotify/core/tls.h"

namespace orvik::spotify {
namespace {

kSpError BeforeInitOnly() { return _session ? kSpErrorAlreadyStarted : kSpErrorOk; }

kSpError AnyTime() {
  return Checks()
      .Require(client_not_in_callback(), kSpErrorReentrantCall)
      .Require(client_check_thread(), kSpErrorMultipleThreads);
}

template <typename Record>
kSpError Register(const char* function, kSpError (*allowed)(), void (*store)(const Record*, void*),
                  const Record* callbacks, void* context) {
  const ApiCall call(function, "%p, %p", callbacks, context);
  if (const kSpError error = allowed()) return call.Return(error);
  if (!callbacks) return call.Return(kSpErrorMissingArgument);
  store(callbacks, context);
  return call.Return(kSpErrorOk);
}

kSpError AddRoot(const uint8_t* bytes, size_t length, int* result_out) {
  if (result_out) *result_out = 0;
  if (_session) return kSpErrorNotReady;
  return bytes ? tls_add_ca_root({bytes, length}, result_out) : kSpErrorBadArgument;
}

}  // namespace

kSpError SpRegisterConnectionCallbacks(const SpConnectionCallbacks* callbacks, void* context) {
  return Register(__func__, client_api_guard, cb_register_connection, callbacks, context);
}

kSpError SpRegisterDeviceAliasCallbacks(const SpDeviceAliasCallbacks* callbacks, void* context) {
  return Register(__func__, client_api_guard, cb_register_device_alias, callbacks, context);
}

kSpError SpRegisterPlaybackCallbacks(const SpPlaybackCallbacks* callbacks, void* context) {
  return Register(__func__, client_api_guard, cb_register_playback, callbacks, context);
}

kSpError SpRegisterStreamCallbacks(const SpStreamCallbacks* callbacks, void* context) {
  return Register(__func__, client_api_guard, cb_register_stream, callbacks, context);
}

kSpError SpRegisterDebugCallbacks(const SpDebugCallbacks* callbacks, void* context) {
  return Register(__func__, AnyTime, cb_register_debug, callbacks, context);
}

kSpError SpRegisterDnsHALCallbacks(const SpDnsHALCallbacks* callbacks, void* context) {
  return Register(__func__, client_api_guard, cb_register_dns, callbacks, context);
}

kSpError SpRegisterSocketHALCallbacks(const SpSocketHALCallbacks* callbacks, void* context) {
  return Register(__func__, BeforeInitOnly, cb_register_socket_hal, callbacks, context);
}

kSpError SpRegisterTLSCallbacks(const SpTLSCallbacks* callbacks, void* context) {
  const ApiCall call(__func__, "%p, %p", callbacks, context);
  if (const kSpError error = BeforeInitOnly()) return call.Return(error);
  return call.Return(callbacks ? kSpErrorNotSupported : kSpErrorMissingArgument);
}

kSpError SpGetDefaultDnsHALCallbacks(SpDnsHALCallbacks* callbacks_out) {
  const ApiCall call(__func__);
  if (!callbacks_out) return call.Return(kSpErrorMissingArgument);
  *callbacks_out = posix_default_dns();
  return call.Return(kSpErrorOk);
}

kSpError SpGetDefaultSocketHALCallbacks(SpSocketHALCallbacks* callbacks_out, void** context_out) {
  const ApiCall call(__func__);
  if (!callbacks_out || !context_out) return call.Return(kSpErrorMissingArgument);
  *callbacks_out = posix_default_socket_hal();
  *context_out = posix_default_socket_context();
  return call.Return(kSpErrorOk);
}

kSpError SpTLSAddCARootCert(const uint8_t* bytes, size_t length, int* result_out) {
  return ApiCall(__func__, "%p, %zu", bytes, length).Return(AddRoot(bytes, length, result_out));
}

kSpError SpTLSFreeCARootCerts() {
  return ApiCall(__func__).Return(_session ? kSpErrorNotReady : tls_free_ca_roots());
}

kSpError SpLogRegisterTraceObject(SpTraceObject* trace) {
  return ApiCall(__func__, "%s", trace ? Printable(trace->name) : "").Return(log_register_trace(trace));
}

kSpError SpLogSetLevel(const char* category, int32_t level) { return log_set_level(category, level); }

kSpError SpLogGetLevels(char* buffer, size_t size) {
  return buffer ? log_get_levels({buffer, size}) : kSpErrorBadArgument;
}

}  // namespace orvik::spotify

#include "spotify/core/api_frame.h"

#include <cstdarg>
#include <cstdio>

#include "spotify/core/api_rate_limiter.h"
#include "spotify/core/client_state.h"
#include "spotify/core/core.h"
#include "spotify/core/posix_system.h"
#include "spotify/playback/control/shared_state.h"

namespace orvik::spotify {

ClientState* _session = nullptr;

ApiCall::ApiCall(const char* function) : ApiCall(function, "%s", "") {}

ApiCall::ApiCall(const char* function, const char* argument_format, ...) : function_(function) {
  if (trace_obj_api.level < kLogInfo) return;
  char text[512];
  va_list arguments;
  va_start(arguments, argument_format);
  std::vsnprintf(text, sizeof text, argument_format, arguments);
  va_end(arguments);
  SP_LOG_TO(trace_obj_api, kLogInfo, "%s(%s)", function_, text);
}

ApiCall ApiCall::WithoutEntryLine(const char* function) {
  ApiCall call;
  call.function_ = function;
  return call;
}

kSpError ApiCall::Return(kSpError result) const {
  SP_LOG_TO(trace_obj_api, kLogInfo, "%s [returned value: %d]", function_, result);
  return result;
}

const char* ApiCall::Return(const char* text) const {
  SP_LOG_TO(trace_obj_api, kLogInfo, "%s [returned value: %s]", function_, Printable(text));
  return text;
}

kSpError ApiCall::PumpAndReturn(kSpError result) const {
  if (result == kSpErrorOk) client_pump_now();
  return Return(result);
}

kSpError client_api_guard() {
  if (!_session) return kSpErrorNotInitialised;
  if (!client_check_thread()) return kSpErrorMultipleThreads;
  return client_not_in_callback() ? kSpErrorOk : kSpErrorReentrantCall;
}

bool client_check_thread() {
  const int32_t api_thread_id = _session ? _session->api_thread_id : 0;
  if (api_thread_id == 0 || posix_thread_id_equal(api_thread_id, posix_thread_id())) return true;
  SP_LOG(kLogError, "API was used from multiple threads!");
  return false;
}

bool client_rate_limit() {
  // Not in the client's state: a logout must not lift the limit.
  static ApiRateLimiter limiter;
  return limiter.Refuses(posix_time_ms(), _session->rate_quota);
}

void client_callback_enter() {
  if (_session) ++_session->callback_depth;
}

void client_callback_leave() {
  if (_session) --_session->callback_depth;
}

bool client_not_in_callback() { return !_session || _session->callback_depth == 0; }

kSpError client_pump_now() {
  core_pump();
  return kSpErrorOk;
}

Checks& Checks::Require(bool condition, kSpError error) {
  if (passing() && !condition) error_ = error;
  return *this;
}

Checks& Checks::Guard() {
  if (passing()) error_ = client_api_guard();
  return *this;
}

Checks& Checks::Initialised() { return Require(_session != nullptr, kSpErrorNotInitialised); }

Checks& Checks::LoggedIn() { return Require(passing() && _session->logged_in, kSpErrorNotLoggedIn); }

Checks& Checks::Rate() { return Require(passing() && !client_rate_limit(), kSpErrorRateLimited); }

Checks& Checks::Command() { return Guard().LoggedIn().Rate(); }

Checks& Checks::Active() { return Require(passing() && _session->active, kSpErrorInactiveDevice); }

Checks& Checks::CanPlay() { return Require(passing() && _session->saved->can_play, kSpErrorCannotPlay); }

Checks& Checks::Online(CacheAction action) {
  return Require(passing() && cache_restrictions_action_allowed(action), kSpErrorOffline);
}

Checks& Checks::Alias(int alias_index) {
  if (!passing()) return *this;
  const bool in_table = alias_index >= 0 && alias_index < static_cast<int>(kSpMaxDeviceAliases);
  return Require(_session->saved->config.aliases_in_use ? in_table : alias_index == kSpNoAlias,
                 kSpErrorBadArgument);
}

Checks& Checks::Allowed(kSpRestriction command) {
  const TrackPlaybackShared* playback = passing() ? _session->playback_state : nullptr;
  Require(playback != nullptr, kSpErrorNotInitialised);
  Require(passing() && playback->state, kSpErrorNotReady);
  const uint32_t word = passing() ? playback->state->restrictions.words()[command] : 0;
  return Require(!(word & kSpRestrictionAdPlaying), kSpErrorAdPlaying).Require(word == 0, kSpErrorRestricted);
}

Checks& Checks::ThenRaise(CoreEventKind kind, int64_t value) {
  if (passing()) core_raise_event(kind, value);
  return *this;
}

}  // namespace orvik::spotify

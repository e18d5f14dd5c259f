// The public functions that set how the device presents itself to apps.

#include "spotify/core/api_callbacks.h"
#include "spotify/core/api_frame.h"
#include "spotify/core/client_config.h"
#include "spotify/core/errors.h"
#include "spotify/core/sp_api.h"
#include "spotify/core/util_text.h"
#include "spotify/playback/control/shared_state.h"
#include "spotify/playback/device/device_alias.h"
#include "spotify/playback/protocol/stop_kind.h"

namespace orvik::spotify {
namespace {

using enum CoreEventKind;

ConfigCopy& Config() { return _session->saved->config; }
bool AliasesInUse() { return _session && Config().aliases_in_use; }
int SelectedAlias() { return _session->playback_state ? _session->playback_state->alias_index : kSpNoAlias; }

kSpError SetDisplayName(const char* name) {
  const kSpError error = Checks()
                             .Guard()
                             .Require(!AliasesInUse(), kSpErrorNotSupported)
                             .Require(name != nullptr, kSpErrorMissingArgument)
                             .Require(!TextOrEmpty(name).empty(), kSpErrorBadArgument);
  if (error) return error;
  AssignUtf8(Config().display_name, name);
  core_raise_event(CONNECT_NAME, std::string(Config().display_name), 0);
  cb_connection_notify(kSpConnectionNotifyZeroConfVarsChanged);
  return kSpErrorOk;
}

kSpError SetVolumeSteps(uint32_t steps) {
  if (const kSpError error = Checks().Guard().Require(steps <= UINT16_MAX, kSpErrorFailed)) return error;
  if (std::exchange(_session->saved->volume_steps, steps) != steps) core_raise_event(VOLUME_STEPS, steps);
  return kSpErrorOk;
}

kSpError SetDeviceIsGroup(bool is_group) {
  if (const kSpError error = Checks().Guard().Require(!AliasesInUse(), kSpErrorNotSupported)) return error;
  Config().device_flags = (Config().device_flags & ~kSpDeviceFlagGroup) | (is_group ? kSpDeviceFlagGroup : 0);
  core_raise_event(GROUP_STATE, is_group);
  cb_connection_notify(kSpConnectionNotifyZeroConfVarsChanged);
  return kSpErrorOk;
}

kSpError SetConnectDisabled(bool disabled) {
  const kSpError error = Checks().Guard().ThenRaise(DISABLE_CONNECT, disabled);
  if (!error) _session->saved->connect_disabled = disabled;
  return error;
}

kSpError SetDeviceAliases(const SpDeviceAliases* aliases) {
  const kSpError error = Checks()
                             .Guard()
                             .Require(AliasesInUse(), kSpErrorNotSupported)
                             .Require(aliases && HasAlias(*aliases), kSpErrorBadArgument);
  if (error) return error;
  alias_set_all(Config().aliases, *aliases, Config().device_flags);
  if (alias_in_use(&Config().aliases, SelectedAlias()) == 0) core_raise_event(STOP, kStopPlain);
  core_raise_event(UPDATE_ALIASES, &std::as_const(Config().aliases), 0);
  return kSpErrorOk;
}

}  // namespace

kSpError SpSetDisplayName(const char* name) {
  return ApiCall(__func__, "%s", Printable(name)).PumpAndReturn(SetDisplayName(name));
}

kSpError SpSetVolumeSteps(uint32_t steps) {
  return ApiCall(__func__, "%u", steps).Return(SetVolumeSteps(steps));
}

kSpError SpSetDeviceIsGroup(int is_group) {
  return ApiCall(__func__, "%d", is_group).Return(SetDeviceIsGroup(is_group != 0));
}

kSpError SpEnableConnect() { return ApiCall::WithoutEntryLine(__func__).Return(SetConnectDisabled(false)); }

kSpError SpDisableConnect() { return ApiCall::WithoutEntryLine(__func__).Return(SetConnectDisabled(true)); }

kSpError SpSetDeviceAliases(const SpDeviceAliases* aliases) {
  return ApiCall(__func__, "%p", aliases).Return(SetDeviceAliases(aliases));
}

int SpGetSelectedDeviceAlias() {
  if (!_session) return kSpErrorNotInitialised;
  return AliasesInUse() ? SelectedAlias() : kSpApiNotSupported;
}

}  // namespace orvik::spotify

#include "spotify/connection/zeroconf.h"

#include "spotify/connection/webserver.h"
#include "spotify/connection/zeroconf_messages.h"
#include "spotify/core/client_login.h"
#include "spotify/core/sp_api.h"
#include "spotify/playback/device/device_alias.h"

namespace orvik::spotify {
namespace {

constexpr int kHttpOk = 200;
constexpr int kHttpBadRequest = 400;

// The module's record.
struct ZeroConfModule {
  bool announce = false;
  int alias_count = 0;
  TimerStepCallback on_error;
};

WebAnswer Ok() { return {kHttpOk, StatusJson(101, "OK")}; }
WebAnswer MissingAction() { return {kHttpBadRequest, StatusJson(301, "ERROR-MISSING-ACTION")}; }
WebAnswer InvalidAction() { return {kHttpBadRequest, StatusJson(302, "ERROR-INVALID-ACTION")}; }
WebAnswer InvalidArguments() { return {kHttpBadRequest, StatusJson(303, "ERROR-INVALID-ARGUMENTS")}; }
WebAnswer ClientError(kSpError error) { return {kHttpOk, StatusJson(402, "ERROR-SPOTIFY-ERROR", error)}; }

void ReportError(const ZeroConfModule& zeroconf, std::string_view name) {
  if (zeroconf.on_error) zeroconf.on_error(name, true, true, {});
}

WebAnswer GetInfo() {
  SpZeroConfVars vars;
  if (const kSpError error = SpZeroConfGetVars(&vars)) return ClientError(error);
  return {kHttpOk, GetInfoJson(vars, TextOrEmpty(SpGetBrandName()), TextOrEmpty(SpGetModelName()))};
}

// The answer says that the credentials were readable; the login itself comes later. An empty form logs out.
WebAnswer zeroconf_add_user(const ZeroConfModule& zeroconf, const AddUserForm& form) {
  if (form.blob.empty() && form.client_key.empty()) {
    core_raise_event(CoreEventKind::LOGOUT_REQUESTED);
    return Ok();
  }
  const kSpError error = client_zeroconf_accept_credentials(form.user_name, form.blob, form.client_key,
                                                            form.login_id, form.token_type);
  if (error == kSpErrorBadCredentials) ReportError(zeroconf, "bad_credentials");
  return error == kSpErrorOk ? Ok() : ClientError(error);
}

std::optional<WebAnswer> zeroconf_handle(const ZeroConfModule& zeroconf, const WebRequest& request) {
  if (request.url != zeroconf_path()) return std::nullopt;
  if (!request.is_post) return request.content.starts_with("action=getInfo") ? GetInfo() : MissingAction();
  if (request.content.starts_with("action=resetUsers")) return zeroconf_add_user(zeroconf, {});
  if (!request.content.starts_with("action=addUser")) return InvalidAction();
  if (const auto form = ParseAddUserForm(request.content)) return zeroconf_add_user(zeroconf, *form);
  ReportError(zeroconf, "invalid_arguments");
  return InvalidArguments();
}

void zeroconf_bind(const ZeroConfModule& zeroconf, WebServer* server) {
  const WebHandler handler = [&zeroconf](const WebRequest& request) {
    return zeroconf_handle(zeroconf, request);
  };
  if (webserver_bind(server, zeroconf_path(), handler, zeroconf.on_error) != 0) {
    SP_LOG_TO(trace_obj_zc, kLogError, "Unable to initialize ZeroConf service");
    return;
  }
  SP_LOG_TO(trace_obj_zc, kLogDebug, "Started ZeroConf service on port %d path %s alias count %d",
            webserver_port(server), zeroconf_path(), zeroconf.alias_count);
  if (zeroconf.announce) {
    core_raise_event(CoreEventKind::MDNS_START, std::string(zeroconf_path()), webserver_port(server));
  }
}

void zeroconf_module_on_event(ZeroConfModule& zeroconf, const CoreEvent& event) {
  using enum CoreEventKind;
  if (event.kind == ZEROCONF_START) {
    zeroconf.announce = !event.get<std::string>().empty();
    core_raise_event(WEBSERVER_START, event.payload, event.value);
  } else if (event.kind == WEBSERVER_STARTED) {
    zeroconf_bind(zeroconf, event.get<WebServer*>());
  } else if (event.kind == UPDATE_ALIASES) {
    zeroconf.alias_count = alias_count(*event.get<const AliasTable*>());
  } else if (event.kind == TIMER_STEP_LOG_CALLBACK) {
    zeroconf.on_error = event.get<TimerStepCallback>();
  }
}

}  // namespace

int zeroconf_module_init(CoreModule& module) {
  SP_LOG_TO(trace_obj_zc, kLogDebug, "Request memory block of %zu KiB for zeroconf module",
            sizeof(ZeroConfModule) / 1024);
  auto* zeroconf = core_new<ZeroConfModule>();
  if (!zeroconf) return kErrNoMemory;
  module.on_event = [zeroconf](const CoreEvent& event) { zeroconf_module_on_event(*zeroconf, event); };
  return 0;
}

int zeroconf_unbind(WebServer* server) { return webserver_unbind(server, zeroconf_path()); }

}  // namespace orvik::spotify

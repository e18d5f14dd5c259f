#include "spotify/core/callback_registry.h"

#include <algorithm>
#include <initializer_list>
#include <string>

#include "spotify/core/api_callbacks.h"
#include "spotify/core/log.h"

namespace orvik::spotify {
namespace {

// A member of a callback record, as the log names it.
struct Member {
  template <typename Function>
  Member(const char* member_name, Function* function) : name(member_name), present(function != nullptr) {}

  const char* name;
  bool present;
};
using Members = std::initializer_list<Member>;

bool IsPresent(const Member& member) { return member.present; }
bool Any(Members members) { return std::any_of(members.begin(), members.end(), IsPresent); }
bool All(Members members) { return std::all_of(members.begin(), members.end(), IsPresent); }

template <typename Record>
Record OrEmpty(const Record* record) {
  return record ? *record : Record{};
}

void LogRegistered(const char* family, Members members) {
  std::string names;
  for (const Member& member : members) {
    names.append(names.empty() ? "" : ", ").append(member.present ? member.name : "-");
  }
  SP_LOG(kLogInfo, "Successfully registered %s: %s", family, names.c_str());
}

void LogRemoved(const char* family) { SP_LOG(kLogInfo, "Successfully removed %s", family); }

void LogOutcome(const char* family, Members members) {
  Any(members) ? LogRegistered(family, members) : LogRemoved(family);
}

}  // namespace

CallbackRegistry& Callbacks() {
  static constinit CallbackRegistry registry;
  return registry;
}

void cb_register_playback(const SpPlaybackCallbacks* callbacks, void* context) {
  const SpPlaybackCallbacks c = OrEmpty(callbacks);
  Callbacks().playback = {c, context};
  LogOutcome("playback callbacks", {{"on_notify", c.on_notify},
                                    {"on_seek", c.on_seek},
                                    {"on_apply_volume", c.on_apply_volume},
                                    {"on_save_preset", c.on_save_preset}});
}

void cb_register_stream(const SpStreamCallbacks* callbacks, void* context) {
  const SpStreamCallbacks c = OrEmpty(callbacks);
  const Members members = {{"on_start", c.on_start}, {"on_data", c.on_data},   {"on_pos", c.on_pos},
                           {"on_seek", c.on_seek},   {"on_flush", c.on_flush}, {"on_end", c.on_end}};
  Callbacks().stream = {All(members) ? c : SpStreamCallbacks{}, context};
  All(members) ? LogRegistered("delivery callbacks", members) : LogRemoved("stream callbacks");
}

void cb_register_connection(const SpConnectionCallbacks* callbacks, void* context) {
  const SpConnectionCallbacks c = OrEmpty(callbacks);
  Callbacks().connection = {c, context};
  LogOutcome("connection callbacks", {{"on_notify", c.on_notify},
                                      {"on_message", c.on_message},
                                      {"on_new_credentials", c.on_new_credentials}});
}

void cb_register_device_alias(const SpDeviceAliasCallbacks* callbacks, void* context) {
  const SpDeviceAliasCallbacks c = OrEmpty(callbacks);
  Callbacks().device_alias = {c, context};
  LogOutcome("device alias callbacks",
             {{"on_selected_device_alias_changed", c.on_selected_device_alias_changed},
              {"on_device_aliases_update_done", c.on_device_aliases_update_done}});
}

void cb_register_dns(const SpDnsHALCallbacks* callbacks, void* context) {
  const SpDnsHALCallbacks c = OrEmpty(callbacks);
  Callbacks().dns = {c, context};
  LogOutcome("dns callback", {{"dns_lookup_callback", c.dns_lookup_callback}});
}

void cb_register_socket_hal(const SpSocketHALCallbacks* callbacks, void* context) {
  const SpSocketHALCallbacks c = OrEmpty(callbacks);
  Callbacks().socket = {c, context};
  LogOutcome("socket callbacks", {{"cre", c.create},
                                  {"set_opt", c.set_option},
                                  {"cl", c.close},
                                  {"bind", c.bind},
                                  {"list", c.listen},
                                  {"con", c.connect},
                                  {"acc", c.accept},
                                  {"rd", c.read},
                                  {"wr", c.write},
                                  {"rd_from", c.read_from},
                                  {"wr_to", c.write_to},
                                  {"err", c.error},
                                  {"readable", c.readable},
                                  {"writable", c.writable},
                                  {"local_addresses", c.local_addresses},
                                  {"address", c.address},
                                  {"pump", c.pump}});
}

kSpError cb_register_tls(const SpTLSCallbacks* callbacks, void* context) {
  const SpTLSCallbacks c = OrEmpty(callbacks);
  if (!(c.init && c.deinit && c.create && c.handshake && c.read && c.write && c.close && c.error_text)) {
    return kSpErrorBadArgument;
  }
  Callbacks().tls = {c, context};
  SP_LOG(kLogInfo, "Successfully registered TLS callbacks");
  return kSpErrorOk;
}

void cb_register_debug(const SpDebugCallbacks* callbacks, void* context) {
  Callbacks().debug = {OrEmpty(callbacks), context};
  SP_LOG(kLogInfo, "Successfully %s debug callback", cb_has_debug() ? "registered" : "removed");
}

void cb_register_error(SpCallbackError callback, void* context) {
  Callbacks().error = {{callback}, context};
  SP_LOG(kLogInfo, "Successfully %s error callback", callback ? "registered" : "removed");
}

void cb_registry_clear() { Callbacks() = {.debug = Callbacks().debug, .error = Callbacks().error}; }

bool cb_has_dns_hal() { return Callbacks().dns.callbacks.dns_lookup_callback; }
bool cb_has_socket_hal() { return Callbacks().socket.callbacks.create; }
bool cb_has_tls_hal() { return Callbacks().tls.callbacks.init; }
bool cb_has_save_preset() { return Callbacks().playback.callbacks.on_save_preset; }
bool cb_has_debug() { return Callbacks().debug.callbacks.on_message; }

}  // namespace orvik::spotify

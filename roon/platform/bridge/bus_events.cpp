/*
 * Takes in what the player and the platform report, keeps the last values in the global context
 * and passes the news to the plug-ins. A handler that has news stores the value under the mutex,
 * releases it and then calls a copy of the plug-ins' callbacks, so they may call back into the
 * bridge. News of master, shuffle and repeat goes on only after a change, that of volume and
 * playback state each time. client_callbacks and component_params hand the handlers over for
 * registration.
 */
#include "roon/platform/bridge/bus_events.h"

#include <utility>

#include "roon/platform/bridge/context.h"

namespace orvik::roon {
namespace {

// STANDBY is not in the mask, though on_request passes it on if it comes.
constexpr uint32_t kHandledRequests = OVDBUS_REQUEST_NEXT | OVDBUS_REQUEST_PREVIOUS | OVDBUS_REQUEST_STOP |
                                      OVDBUS_REQUEST_PAUSE | OVDBUS_REQUEST_RESUME | OVDBUS_REQUEST_SEEK;

constexpr std::pair<OVDBusRequest, const char*> kLoggedRequests[] = {
    {OVDBUS_REQUEST_NEXT, "NEXT"},       {OVDBUS_REQUEST_PREVIOUS, "PREVIOUS"}, {OVDBUS_REQUEST_STOP, "STOP"},
    {OVDBUS_REQUEST_PAUSE, "PAUSE"},     {OVDBUS_REQUEST_RESUME, "RESUME"},     {OVDBUS_REQUEST_SEEK, "SEEK"},
    {OVDBUS_REQUEST_STANDBY, "STANDBY"},
};

OutputCallbacks output() { return ovcontext->read(&OvContext::output_callbacks); }
TransportCallbacks transport() { return ovcontext->read(&OvContext::transport_callbacks); }
SourceSelectionCallbacks source_selection() {
  return ovcontext->read(&OvContext::source_selection_callbacks);
}

// Stores a value in a place that the context's mutex guards, and returns the old one.
template <typename T>
T store(T& place, std::type_identity_t<T> value) {
  // The argument is built before this lock is taken, so a bus query passed as the value runs
  // unlocked. std::type_identity_t lets the place alone decide T, so a C string can go into a
  // std::string.
  const std::lock_guard lock(ovcontext->mutex);
  return std::exchange(place, std::move(value));
}

void notify_signal_path_if_playing() {
  // The change is announced only while this component is master and current and the player is not
  // idle; otherwise it is just stored for later reads.
  const PlayerView player = ovcontext->read(&OvContext::player);
  if (player.is_master() && player.is_current_component && !player.is_idle())
    notify(output().signal_path_changed);
}

void on_playerrestarted(void*) { ovcontext->bus.Reregister(); }

void on_hostname_changed(const char* host_name, const char* caller_id, void*) {
  ovdbus_log(OVDBUS_VERBOSE, "hostnamechanged: hostname %s callerid %s\n", host_name, caller_id);
  store(ovcontext->identity.host_name, host_name);
}

void on_speaker_config_changed(const char* layout, uint32_t count, const OVDBusSpeakerProperty* properties,
                               void*) {
  ovdbus_log(OVDBUS_INFO, "speaker config changed: layout: %s num_speakers: %d\n", layout, count);
  store(ovcontext->speakers, update_speaker_dsp_info(ovcontext->bus.handle(), {properties, count}));
  notify_signal_path_if_playing();
}

// A type other than these two stores nothing, yet still leads to the signal path notice.
void on_output_correction_changed(const char* type, int32_t value) {
  ovdbus_log(OVDBUS_INFO, "output correction changed: type: %s value: %d\n", type, value);
  if (std::string_view(type) == "brightness") store(ovcontext->correction.brightness, value);
  if (std::string_view(type) == "boost") store(ovcontext->correction.boost, value);
  notify_signal_path_if_playing();
}

void on_current_master(const char* master, void*) {
  ovdbus_log(OVDBUS_INFO, "on_current_master: %s\n", master);
  const std::string previous = store(ovcontext->player.current_master, master);
  // Goes on only when mastership leaves "raat" for another component; a repeated "raat", or a
  // change between two others, ends here.
  if (previous != kComponentId || previous == master) return;
  ovdbus_log(OVDBUS_VERBOSE, "Unmastered\n");
  notify(source_selection().unmastered, master);
  notify(output().unmastered, master);
}

void on_playerstate(OVDBusPlaybackState state, void*) {
  ovdbus_log(OVDBUS_VERBOSE, "on_playerstate: %d\n", state);
  store(ovcontext->player.playback_state, state);
  notify(source_selection().playback_state, state);
}

// Unlike a speaker change, a volume report is passed on whether or not this component is playing,
// and even when nothing changed. A negative level counts as 0.
void on_volume(int32_t reported_percent, bool mute, const char* caller_id, void*) {
  ovdbus_log(OVDBUS_VERBOSE, "on_volume: %d %d %s\n", reported_percent, mute, caller_id);
  const uint32_t percent = std::max(reported_percent, 0);
  store(ovcontext->volume.hard_percent, percent);
  store(ovcontext->volume.muted, mute);
  notify(ovcontext->read(&OvContext::volume_callbacks).changed, percent, mute);
  notify(output().signal_path_changed);
}

void on_shuffle(bool enabled, void*) {
  const bool previous = store(ovcontext->player.shuffle, enabled);
  ovdbus_log(OVDBUS_VERBOSE, "on_shuffle: %d->%d\n", previous, enabled);
  if (previous == enabled) return;
  ovdbus_log(OVDBUS_VERBOSE, "on_shuffle: send shuffle change\n");
  notify(transport().shuffle, enabled);
}

void on_repeat(OVDBusQueueRepeat mode, void*) {
  ovdbus_log(OVDBUS_VERBOSE, "on_repeat: %d\n", mode);
  // store returns the old mode, so a report of the mode already held ends here.
  if (store(ovcontext->player.repeat, mode) == mode) return;
  ovdbus_log(OVDBUS_VERBOSE, "on_repeat: send repeat mode change\n");
  notify(transport().repeat, mode);
}

void on_request(OVDBusRequest request, uint32_t argument, void*) {
  // Requests other than standby are dropped unless this component is current. That is asked of the
  // bus afresh, not read from the stored view.
  if (request != OVDBUS_REQUEST_STANDBY && !ovdbus_is_current_component(ovcontext->bus.handle())) return;
  for (const auto& [logged, name] : kLoggedRequests) {
    if (logged == request) ovdbus_log(OVDBUS_VERBOSE, "on_request: OVDBUS_REQUEST_%s\n", name);
  }
  notify(transport().request, request, argument);
  notify(output().request, request, argument);
  notify(source_selection().request, request, argument);
}

void on_warning(const char* warning, void*) {
  if (!ovdbus_is_current_master(ovcontext->bus.handle()) || std::string_view(warning) != "orvik-alsa-lockup")
    return;
  // Counted before it is logged, so the first lockup reads 1. Only the "loop" thread touches the
  // count, hence no lock.
  ovdbus_log(OVDBUS_ERROR, "lockup in Roon detected - trigger fix %d times\n", ++ovcontext->lockup_count);
}

void on_becameactive(void*) {
  ovdbus_log(OVDBUS_VERBOSE, "on_becameactive\n");
  // Set ahead of the flush, so that whatever the flush leads to already sees this component as
  // current.
  store(ovcontext->player.is_current_component, true);
  orvik_metadata_flush();  // what the controller sent ahead of this news
}

// After a crash the player still holds the previous endpoint's item, so a new one brings no "became active".
void on_playablechanged(const char*, const char*, const char*, const char*, void* data) {
  // While the flag is set the bus is not asked, and on_becameactive does not run again for each
  // new item.
  const bool known = ovcontext->read(&OvContext::player).is_current_component;
  if (!known && ovdbus_is_current_component(ovcontext->bus.handle())) on_becameactive(data);
}

void on_becameinactive(void*) {
  ovdbus_log(OVDBUS_VERBOSE, "on_becameinactive\n");
  store(ovcontext->player.is_current_component, false);
}

}  // namespace

// Members not named in the initializer take their defaults, so a new handler has to be listed here
// or in component_params to be registered.
OVDBusClientCallbacks client_callbacks() {
  return {
      .on_playerrestarted = on_playerrestarted,
      .on_hostname_changed = on_hostname_changed,
      .on_speaker_config_changed = on_speaker_config_changed,
      .on_output_correction_changed = on_output_correction_changed,
  };
}

OVDBusComponentParams component_params() {
  return {
      .is_controller = false,
      .request_bitmask = kHandledRequests,
      .ctrl_callbacks = {.on_current_master = on_current_master,
                         .on_playerstate = on_playerstate,
                         .on_warning = on_warning,
                         .on_shuffle = on_shuffle,
                         .on_repeat = on_repeat,
                         .on_volume = on_volume,
                         .on_request = on_request},
      .status_callbacks = {.on_becameactive = on_becameactive,
                           .on_becameinactive = on_becameinactive,
                           .on_playablechanged = on_playablechanged},
  };
}

}  // namespace orvik::roon

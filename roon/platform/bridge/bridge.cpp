/*
 * Builds and tears down the bridge's one global context and answers the plug-ins' questions from
 * it. orvik_init parses the options, connects and registers on the bus, reads identity and model,
 * and last starts the "loop" thread; orvik_term stops that thread and then destroys the context.
 * Getters copy what the mutex guards, but read the fixed traits without it. Everything except
 * orvik_init needs the context to exist, so it may run only between a successful orvik_init and
 * orvik_term.
 */
#include "roon/platform/bridge/bridge.h"

#include <system_error>

#include "roon/platform/bridge/bus_events.h"
#include "roon/platform/bridge/context.h"
#include "utility/thread.h"

namespace orvik::roon {

std::optional<OvContext> ovcontext;

namespace {

bool fail(const char* complaint) {
  ovdbus_log(OVDBUS_CRITICAL, "%s\n", complaint);
  return false;
}

// Needs identity.model, so it comes after read_identity. It writes without the mutex and must
// therefore stay ahead of the "loop" thread's start. Only hard volume asks the player for a level,
// and a negative answer is kept as 0.
void read_model_settings(OvContext& context) {
  const OVDBusHandle bus = context.bus.handle();
  context.traits = traits_of_model(context.identity.model);
  switch (context.traits.volume_mode) {
    case VolumeMode::kIncremental:
      ovdbus_log(OVDBUS_INFO, "Using incremental volume\n");
      break;
    case VolumeMode::kSoft:
      ovdbus_log(OVDBUS_INFO, "Using soft volume\n");
      break;
    case VolumeMode::kHard: {
      int32_t percent = 0;
      ovdbus_get_hard_volume(bus, &percent);
      ovdbus_log(OVDBUS_INFO, "Initial hard volume: %d\n", percent);
      context.volume.hard_percent = std::max(percent, 0);
    }
  }
  if (context.traits.has_speaker_manager) {
    context.correction = read_output_correction(bus);
    context.speakers = orvik_get_speaker_info(bus);
  }
}

bool start_loop_thread(OvContext& context) {
  try {
    context.loop_thread = std::thread([&context] {
      SetThreadName("loop");
      context.loop.Run();
    });
    return true;
  } catch (const std::system_error&) {
    return fail("Could not create main loop thread");
  }
}

// The "loop" thread already runs and may store a new host name, so this works on a locked copy of
// the identity. The MAC address can be dereferenced because init_ovdbus has refused a missing one.
void log_summary(OvContext& context) {
  const Identity identity = context.read(&OvContext::identity);
  const ModelTraits& traits = context.traits;
  ovdbus_log(OVDBUS_INFO, "ovdbus_init: Model: %s ModelId: %s HardRev: %s Software: %s Serial: %s\n",
             identity.model.c_str(), identity.model_id.c_str(), identity.hardware_revision.c_str(),
             identity.firmware_version.c_str(), identity.serial_number.c_str());
  ovdbus_log(OVDBUS_INFO, "ovdbus_init: MACAddr: %s Hostname: %s Default Hostname: %s\n",
             identity.mac_address->c_str(), identity.host_name.c_str(), identity.default_host_name.c_str());
  ovdbus_log(OVDBUS_INFO,
             "ovdbus_init: alsasink latency: %dms spkr mngr: %d o/p correction: %d dac rate: %d\n",
             context.options.latency_ms, traits.has_speaker_manager, traits.has_speaker_manager,
             traits.dac_sample_rate);
}

bool init_ovdbus(OvContext& context) {
  ovdbus_log_level(OVDBUS_INFO);
  if (context.bus.handle() == 0) return fail("Failed to init ovdbus");
  if (!init_artwork_digests()) return false;
  if (!context.bus.Connect(kComponentId, client_callbacks(), context.options.bus_type)) {
    return fail("Failed to setup dbus client");
  }
  if (!context.bus.Register(component_params())) return fail("Failed to initialize component");
  const bool has_poll_period = ovdbus_get_poll_period(context.bus.handle(), &context.poll_period_ms) ||
                               fail("Could not get poll period");
  context.identity = read_identity(context.bus);
  read_model_settings(context);
  // The thread comes last in this chain, so it starts only when the other checks have passed. That
  // lets orvik_init drop the context after a failure without a join; destroying a joinable
  // std::thread would end the process.
  if (!has_poll_period || !context.identity.mac_address || !start_loop_thread(context))
    return fail("init_ovdbus failed");
  log_summary(context);
  return true;
}

Identity identity() { return ovcontext->read(&OvContext::identity); }

std::string or_else(const std::string& text, const std::string& fallback) {
  return text.empty() ? fallback : text;
}

template <typename Callbacks>
void store_callbacks(Callbacks OvContext::*member, Callbacks callbacks) {
  // Event handlers copy the callbacks under this mutex and call the copy after releasing it, so an
  // old callback may still run just after it has been replaced.
  const std::lock_guard lock(ovcontext->mutex);
  (*ovcontext).*member = std::move(callbacks);
}

}  // namespace

// The context is made before the bus is used, since the bus callbacks reach it through the global.
// A second call needs an orvik_term first: emplace would otherwise destroy a context whose thread
// is still joinable.
bool orvik_init(std::span<const char* const> arguments) {
  const auto options = parse_options(arguments);
  if (!options) return false;
  ovcontext.emplace().options = *options;
  if (init_ovdbus(*ovcontext)) return true;
  ovcontext.reset();
  return false;
}

// The loop must stop and its thread be joined before the context goes, because the command queue
// may not be destroyed under a running loop. Commands still queued are dropped. Never call this on
// the "loop" thread, which cannot join itself.
void orvik_term() {
  ovcontext->loop.Quit();
  ovcontext->loop_thread.join();
  // The socket's threads use the context, so they must be gone before it begins to go.
  ovdbus_term_socket(ovcontext->bus.handle());
  ovcontext.reset();
  ovdbus_log(OVDBUS_INFO, "term_ovdbus: terminated\n");
}

std::string orvik_model() { return or_else(identity().model, "Unknown"); }
std::string orvik_product_name() { return or_else(identity().product_name, "Unknown"); }
std::string orvik_version() { return or_else(identity().firmware_version, "0"); }
std::string orvik_hardware_revision() { return or_else(identity().hardware_revision, "0"); }
// Falls back to the MAC address, which may be empty too. Each identity() call releases the mutex
// before it returns, so the two reads do not nest.
std::string orvik_serial_number() { return or_else(identity().serial_number, orvik_mac_address()); }
std::string orvik_mac_address() { return identity().mac_address.value_or(""); }
std::string orvik_unique_id() { return identity().unique_id; }
std::string orvik_host_name() { return identity().host_name; }
std::string orvik_default_host_name() { return identity().default_host_name; }

uint32_t orvik_get_dac_sample_rate() { return ovcontext->traits.dac_sample_rate; }
bool orvik_is_integrated_amplifier() { return ovcontext->traits.is_integrated_amplifier; }
bool orvik_has_audio_output() { return ovcontext->traits.has_audio_output; }
bool orvik_has_fixed_spdif_output() { return ovcontext->traits.has_fixed_spdif_output; }

std::optional<OutputCorrection> orvik_get_output_correction() {
  if (!ovcontext->traits.has_speaker_manager) return std::nullopt;
  return ovcontext->read(&OvContext::correction);
}

std::optional<FilterFrequencies> orvik_get_frequencies() {
  // Held as long as the pointer is used, because on_speaker_config_changed may replace the
  // speakers meanwhile.
  const std::lock_guard lock(ovcontext->mutex);
  const Speaker* speaker = find_bass_speaker(ovcontext->speakers);
  return speaker ? std::optional(speaker->frequencies) : std::nullopt;
}

std::optional<SubwooferInfo> orvik_get_subwoofer_info() {
  const std::lock_guard lock(ovcontext->mutex);
  const Speaker* speaker = find_bass_speaker(ovcontext->speakers);
  // Empty without a bass speaker, and also when that speaker has no subwoofer data.
  return speaker ? speaker->subwoofer : std::nullopt;
}

bool orvik_standby_supported() { return ovcontext->traits.supports_standby; }

void orvik_request_standby() {
  // A copy, so that no lock is held during the bus call. The request goes out only while another
  // component is current and the player is not idle.
  const PlayerView player = ovcontext->read(&OvContext::player);
  if (!player.is_current_component && !player.is_idle()) ovdbus_request_standby(ovcontext->bus.handle());
}

void orvik_set_output_callbacks(OutputCallbacks callbacks, PcmSource source) {
  ovcontext->pull.set_source(std::move(source));
  store_callbacks(&OvContext::output_callbacks, std::move(callbacks));
}

void orvik_set_transport_callbacks(TransportCallbacks callbacks) {
  store_callbacks(&OvContext::transport_callbacks, std::move(callbacks));
}

void orvik_set_source_selection_callbacks(SourceSelectionCallbacks callbacks) {
  store_callbacks(&OvContext::source_selection_callbacks, std::move(callbacks));
}

void orvik_set_volume_callbacks(VolumeCallbacks callbacks) {
  store_callbacks(&OvContext::volume_callbacks, std::move(callbacks));
}

}  // namespace orvik::roon

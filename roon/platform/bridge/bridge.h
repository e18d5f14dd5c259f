#pragma once

// The bridge between the plug-ins and the component bus. Between orvik_init and orvik_term any thread may
// call it. Bus calls are queued for the "loop" thread, except those of the playback functions and of standby.

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "roon/platform/bridge/pcm_pull.h"
#include "roon/platform/bridge/speakers.h"

namespace orvik::roon {

// Takes the arguments after the program's name, registers the component "raat" and starts the "loop" thread.
bool orvik_init(std::span<const char* const> arguments);
void orvik_term();

// Identity

std::string orvik_model();
std::string orvik_product_name();
std::string orvik_version();
std::string orvik_hardware_revision();
std::string orvik_serial_number();
std::string orvik_mac_address();
std::string orvik_unique_id();
std::string orvik_host_name();
std::string orvik_default_host_name();

// The signal path

uint32_t orvik_get_dac_sample_rate();
bool orvik_is_integrated_amplifier();
bool orvik_has_audio_output();
bool orvik_has_fixed_spdif_output();
std::optional<OutputCorrection> orvik_get_output_correction();
std::optional<FilterFrequencies> orvik_get_frequencies();
std::optional<SubwooferInfo> orvik_get_subwoofer_info();

// The plug-ins' callbacks. Those not set are skipped. They come on the "loop" thread, and clock_ready on a
// socket thread, with no lock of the bridge held.

using UnmasteredCallback = std::function<void(const char* new_master)>;
using RequestCallback = std::function<void(OVDBusRequest request, uint32_t argument)>;

struct OutputCallbacks {
  UnmasteredCallback unmastered;
  RequestCallback request;
  std::function<void()> clock_ready;  // once for each orvik_start_playback
  std::function<void()> signal_path_changed;
};

struct TransportCallbacks {
  RequestCallback request;
  std::function<void(bool enabled)> shuffle;
  std::function<void(OVDBusQueueRepeat mode)> repeat;
};

struct SourceSelectionCallbacks {
  UnmasteredCallback unmastered;
  RequestCallback request;
  std::function<void(OVDBusPlaybackState state)> playback_state;
};

struct VolumeCallbacks {
  std::function<void(uint32_t percent, bool muted)> changed;
};

// Also disables pulling, until the next orvik_set_start_sample_index_time.
void orvik_set_output_callbacks(OutputCallbacks callbacks, PcmSource source = {});
void orvik_set_transport_callbacks(TransportCallbacks callbacks);
void orvik_set_source_selection_callbacks(SourceSelectionCallbacks callbacks);
void orvik_set_volume_callbacks(VolumeCallbacks callbacks);

// Playback. One caller at a time; times are on the player's clock.

// Becomes master, opens the producer socket and has the player play it.
bool orvik_start_playback(uint32_t channels, uint32_t bits_per_sample, uint32_t sample_rate);
// Waits for the socket's threads: hold no lock that clock_ready or the source needs.
void orvik_stop_playback();
void orvik_pause_playback();
void orvik_set_start_sample_index_time(int64_t index, int64_t time_ns);
void orvik_fade();
int64_t orvik_get_clock_ns();
int64_t orvik_alsasink_latency_ns();
int64_t orvik_get_buffer_delay_ns();

// Volume and standby

bool orvik_use_incremental_volume();
uint32_t orvik_get_volume_percent();
void orvik_set_volume_percent(uint32_t percent);
void orvik_increment_volume();
void orvik_decrement_volume();
bool orvik_get_mute();
void orvik_set_mute(bool mute);
bool orvik_standby_supported();
void orvik_request_standby();

// Transport and metadata

void orvik_notify_playing(bool playing);
void orvik_notify_shuffle(bool enabled);
void orvik_notify_repeat(OVDBusQueueRepeat mode);
void orvik_set_elapsed_time(double seconds);

// A null text is ignored.
void orvik_metadata_set_title(const char* title);
void orvik_metadata_set_artist(const char* artist);
void orvik_metadata_set_album(const char* album);
void orvik_metadata_set_track_duration(double seconds);
void orvik_metadata_set_artwork(std::string_view mime_type, ByteView data);
// Publishes the changes, or leaves them pending while another component's item is current.
void orvik_metadata_flush();

}  // namespace orvik::roon

// ovdbus-shell: lets a scenario call any flat function, as the client "shell".
//
// A line of standard input is a function's name less "ovdbus_" and its input arguments, separated by tabs.
// The answer is a line "= result outputs". Calls run on this thread and callbacks on another, as in a source.

#include <cstdio>
#include <iostream>
#include <map>
#include <thread>

#include "bus/tests/shell/arguments.h"
#include "bus/tests/shell/callbacks.h"
#include "utility/main_loop.h"

using namespace orvik;

namespace {

// Named like a library function so that F can list it. It supplies the callback table itself, so
// the command "register" takes no words.
bool ovdbus_register(OVDBusHandle handle) {
  const OVDBusComponentParams params = printing_component_params();
  return ovdbus_init_component(handle, &params);
}

// Has the shape of a text getter: the command gives the buffer's size and the answer shows the
// URI.
bool ovdbus_open_socket(OVDBusHandle handle, size_t size, char* uri) {
  const OVDBusSocketParams params = printing_socket_params();
  return ovdbus_init_socket(handle, &params, size, uri);
}

// F(play) becomes {"play", shell::Invoke<ovdbus_play>}, so the key and the function cannot drift
// apart.
#define F(name) \
  { #name, shell::Invoke < ovdbus_##name> }
// clang-format off
const std::map<std::string_view, std::string (*)(OVDBusHandle, shell::Words)> kFunctions = {
    F(register), F(open_socket), F(term), F(term_dbus_client), F(term_component), F(is_current_component),
    F(is_current_master), F(get_current_master), F(master), F(trigger_socket), F(term_socket),
    F(get_playback_state), F(play), F(queue_item), F(play_item), F(unqueue_item), F(get_queue_size),
    F(get_queue_position), F(stop), F(queue_clear), F(seek_offset), F(shuffletoggle), F(repeattoggle),
    F(shuffle), F(pause), F(resume), F(repeat), F(pausetoggle), F(get_progress), F(get_poll_period),
    F(flush), F(set_progress_offset), F(notify_playback_state), F(set_soft_volume), F(get_soft_volume),
    F(set_metadata), F(get_metadata_published_id), F(get_metadata_version), F(get_metadata_track_name),
    F(get_metadata_track_uid), F(get_metadata_track_genre), F(get_metadata_track_position),
    F(get_metadata_track_duration), F(get_metadata_track_bitrate), F(get_metadata_track_sample_bitdepth),
    F(get_metadata_track_sample_rate), F(get_metadata_track_channels), F(get_metadata_track_codec),
    F(get_metadata_station_name), F(get_metadata_station_id), F(get_metadata_album_name),
    F(get_metadata_album_id), F(get_metadata_artist_name), F(get_metadata_artist_id),
    F(get_metadata_thumbnail_uri), F(set_hostname), F(set_hard_volume), F(get_hard_volume),
    F(increment_volume), F(decrement_volume), F(mute), F(unmute), F(request_standby), F(get_hostname),
    F(get_default_hostname), F(get_model), F(get_product_name), F(get_version), F(get_bluetooth_address),
    F(get_network_mac_address), F(get_temporary_artwork_dir), F(get_serial_number), F(get_hard_revision),
    F(get_model_id), F(get_speaker_properties), F(set_dsp_brightness_correction_level),
    F(get_dsp_brightness_correction_level), F(set_dsp_bass_correction_level),
    F(get_dsp_bass_correction_level), F(set_dsp_subwoofer_phase), F(get_dsp_subwoofer_phase),
    F(set_dsp_subwoofer_invert), F(get_dsp_subwoofer_invert), F(set_dsp_subwoofer_level),
    F(get_dsp_subwoofer_level), F(set_dsp_crossover_frequency), F(get_dsp_crossover_frequency),
    F(set_dsp_highpass_filter_frequency), F(get_dsp_highpass_filter_frequency),
    F(set_dsp_lowpass_filter_frequency), F(get_dsp_lowpass_filter_frequency), F(mount), F(unmount),
    F(unmount_all), F(nmb_lookup), F(nmb_reverse_lookup), F(wake_on_lan), F(ip_to_mac_addr),
    F(smbname_share_list), F(smbname_list), F(smbname_property), F(smbname_remove), F(get_setting),
};
// clang-format on

}  // namespace

int main() {
  // Output to a pipe is otherwise held back until a buffer fills, and a scenario waiting for its
  // answer would hang.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  ovdbus_log_level(OVDBUS_VERBOSE);
  OVDBusHandle handle = 0;
  ovdbus_init(&handle);
  // The client keeps the address of `handle` for its restart callback, so the variable must
  // outlive the client; here it lives until main ends.
  const OVDBusParams params{printing_client_callbacks(&handle), OVDBUS_BUS_TYPE_SYSTEM, "shell"};
  if (!ovdbus_init_dbus_client(handle, &params)) return 1;

  MainLoop loop;
  // This thread spends its time waiting for input or inside calls, so the main loop needs a thread
  // of its own for callbacks to arrive meanwhile. Their "!" lines can therefore come before or
  // after the "=" line of the call that caused them.
  std::thread callbacks([&] { loop.Run(); });
  for (std::string line; std::getline(std::cin, line);) {
    // The words are views into `line`, valid for this round of the loop only. "get_model", a tab
    // and "256" give two words: the first picks the function, and the second becomes the size of
    // its buffer.
    const auto words = Split(line, '\t');
    // at() throws for a name that is not in the table, which ends the program. The function's own
    // failure is just printed, as "= 0" and its outputs.
    std::printf("= %s\n", kFunctions.at(words[0])(handle, shell::Words(words).subspan(1)).c_str());
  }
  // The end of the input leads here. The loop must quit before the join, or the join would wait
  // forever, and the thread must be gone before the handle is, so that no callback runs during
  // ovdbus_term.
  loop.Quit();
  callbacks.join();
  ovdbus_term(handle);
  return 0;
}

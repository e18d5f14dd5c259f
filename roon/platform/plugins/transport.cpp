/*
 * Carries playback status from the controller to the player's display and the user's actions on
 * the player back to the controller. Status updates are split into their members, each passed to
 * the bridge on its own. In the other direction, requests become small JSON controls for the
 * listeners. The class keeps no playback state itself, so an update changes only what it mentions.
 */
#include "roon/platform/bridge/bridge.h"
#include "roon/platform/plugins/plugins.h"

namespace orvik::roon {
namespace {

// Requests that have a button of the same effect on the controller. A stop is sent as "suspend"
// and a resume as "play"; a request that is not listed, such as standby, presses nothing.
constexpr std::pair<OVDBusRequest, const char*> kButtons[] = {
    {OVDBUS_REQUEST_NEXT, "next"},
    {OVDBUS_REQUEST_PREVIOUS, "previous"},
    {OVDBUS_REQUEST_STOP, "suspend"},
    {OVDBUS_REQUEST_PAUSE, "pause"},
    {OVDBUS_REQUEST_PAUSE_TOGGLE, "playpause"},
    {OVDBUS_REQUEST_RESUME, "play"},
};

// Text other than "loop" and "loopone" turns repeat off.
OVDBusQueueRepeat repeat_mode_of(std::string_view loop) {
  if (loop == "loop") return OVDBUS_QUEUE_REPEAT_ALL;
  return loop == "loopone" ? OVDBUS_QUEUE_REPEAT_ONE : OVDBUS_QUEUE_REPEAT_OFF;
}

// Sets all fields and then flushes once, so the track is handed over as a whole. A missing length
// becomes 0, because Jansson reads a missing number as that.
void update_now_playing(const json_t* now_playing) {
  orvik_metadata_set_title(RC__json_member_text(now_playing, "three_line_title"));
  orvik_metadata_set_artist(RC__json_member_text(now_playing, "three_line_subtitle"));
  orvik_metadata_set_album(RC__json_member_text(now_playing, "three_line_subsubtitle"));
  orvik_metadata_set_track_duration(json_number_value(json_object_get(now_playing, "length")));
  orvik_metadata_flush();
}

// The controller's status into the player, and the player's requests into button presses.
class OrvikTransportPlugin final : public RAAT__TransportPlugin {
 public:
  OrvikTransportPlugin(RAAT__Log* log, json_t* config) : RAAT__TransportPlugin(config) {
    // Controllers have only toggles for the two modes, so the new value cannot be passed on.
    orvik_set_transport_callbacks({
        .request = std::bind_front(&OrvikTransportPlugin::notify_request, this),
        .shuffle = [this](bool) { press("toggleshuffle"); },
        .repeat = [this](OVDBusQueueRepeat) { press("toggleloop"); },
    });
    RAAT__LOG(log, kTrace, "[orvik] transport plugin initialised");
  }

  // The callbacks hold a plain pointer to this object, so they are taken back here.
  ~OrvikTransportPlugin() override { orvik_set_transport_callbacks({}); }

  bool has_update_status() const override { return true; }

  // A member of the wrong type counts as absent.
  RC__Status update_status(const json_t* status) override {
    // Only a null status is refused. An empty object succeeds and changes nothing.
    if (!status) return RC__STATUS_INVALID_ARGUMENT;
    if (const char* loop = RC__json_member_text(status, "loop")) orvik_notify_repeat(repeat_mode_of(loop));
    if (const json_t* shuffle = json_object_get(status, "shuffle"); json_is_boolean(shuffle)) {
      orvik_notify_shuffle(json_is_true(shuffle));
    }
    // Everything but "playing" counts as not playing, so "paused" and "stopped" look the same to
    // the player.
    if (const char* state = RC__json_member_text(status, "state"))
      orvik_notify_playing(std::string_view(state) == "playing");
    // Takes whole and fractional numbers alike. A JSON null, like a missing member, leaves the
    // elapsed time as it was.
    if (const json_t* seek = json_object_get(status, "seek"); json_is_number(seek)) {
      orvik_set_elapsed_time(json_number_value(seek));
    }
    if (const json_t* track = json_object_get(status, "now_playing"); json_is_object(track))
      update_now_playing(track);
    return RC__STATUS_SUCCESS;
  }

  bool has_update_artwork() const override { return true; }

  RC__Status update_artwork(std::string_view mime_type, ByteView data) override {
    orvik_metadata_set_artwork(mime_type, data);
    // Artwork comes separately from the track's texts, so it needs a flush of its own.
    orvik_metadata_flush();
    return RC__STATUS_SUCCESS;
  }

 private:
  void send(const RC__Json& control) {
    // The control is null when json_pack fails, and then nothing is sent.
    if (control) control_listeners_.invoke(*control);
  }

  void press(const char* button) { send(RC__Json(json_pack("{ss}", "button", button))); }

  void notify_request(OVDBusRequest request, uint32_t argument) {
    if (request == OVDBUS_REQUEST_SEEK) {
      // The argument is divided as a double to keep the fraction: 90500 is sent as 90.5 seconds. A
      // seek is not in kButtons, so the loop below adds no button press.
      send(RC__Json(json_pack("{s{sssf}}", "seek", "mode", "absolute", "seconds", argument / 1000.0)));
    }
    for (const auto& [known, button] : kButtons) {
      if (known == request) press(button);
    }
  }
};

}  // namespace

RC__Status RAAT__orvik_transport_plugin_new(RAAT__Device& device, json_t* config,
                                            std::unique_ptr<RAAT__TransportPlugin>& out) {
  return RC__object_new<OrvikTransportPlugin>(out, &RAAT__device_get_log(device), config);
}

}  // namespace orvik::roon

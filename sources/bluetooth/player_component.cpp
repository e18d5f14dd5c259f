/*
 * Turns the state changes of Bluetooth transports into commands for the player over an ovdbus
 * session, and turns the player's callbacks into calls on the remote control or a disconnect of
 * the phone. The session, the poll period and the playing transport sit in playback_, which
 * remote_ reads by reference. A session must be set up before anything asks for its handle, and a
 * player restart replaces it while the transport is kept.
 */
#include "sources/bluetooth/player_component.h"

#include <algorithm>

#include "bus/source/member_callback.h"

namespace orvik::bluetooth {
namespace {

constexpr char kComponentId[] = "bluetooth";
constexpr size_t kMaxUriBytes = 255;
constexpr OVDBusAudioFormat kFormat{.sink_buffer_ms = 50, .codec = "audio/x-sbc"};
// Each request named here has a case in RemoteControl::on_request; the one for seek only logs.
constexpr uint32_t kRequestMask = OVDBUS_REQUEST_NEXT | OVDBUS_REQUEST_PREVIOUS | OVDBUS_REQUEST_STOP |
                                  OVDBUS_REQUEST_PAUSE | OVDBUS_REQUEST_PAUSE_TOGGLE | OVDBUS_REQUEST_RESUME |
                                  OVDBUS_REQUEST_SEEK;

}  // namespace

// remote_ holds a reference to playback_, so playback_ has to stay declared before it in the
// class.
PlayerComponent::PlayerComponent(OVDBusBusType bus_type, GDBusConnection* connection)
    : bus_type_(bus_type), remote_(connection, playback_) {
  setup_component();
}

void PlayerComponent::setup_component() {
  using Self = PlayerComponent;
  ovdbus_log(OVDBUS_INFO, "setup_component: dbus_type: %d\n", bus_type_);
  // The session exists from here on even if a step below fails, so handle() always has an object
  // to ask. The steps build on each other: the first failure is logged and skips the rest.
  BusSession& session = playback_.session.emplace();
  const OVDBusClientCallbacks client{.on_playerrestarted = kCallback<&Self::on_playerrestarted>,
                                     .data = this};
  const OVDBusComponentParams component{
      .request_bitmask = kRequestMask,
      .ctrl_callbacks = {.on_current_master = kCallback<&Self::on_current_master>,
                         .on_shuffle = kCallback<&Self::on_shuffle>,
                         .on_repeat = kCallback<&Self::on_repeat>,
                         .on_metadata = kCallback<&Self::on_metadata>,
                         .on_request = kCallback<&Self::on_request>,
                         .data = this},
      .status_callbacks = {.on_becameactive = kCallback<&Self::on_becameactive>,
                           .on_becameinactive = kCallback<&Self::DisconnectPlayingPhone>,
                           .data = this},
  };
  if (!session.Connect(kComponentId, client, bus_type_)) {
    ovdbus_log(OVDBUS_CRITICAL, "setup_component: ovdbus_init_dbus_client failed\n");
  } else if (!session.Register(component)) {
    ovdbus_log(OVDBUS_CRITICAL, "setup_component: Failed to initialize component\n");
  } else if (!ovdbus_get_poll_period(session.handle(), &playback_.poll_period_ms)) {
    ovdbus_log(OVDBUS_CRITICAL, "setup_component: Failed to get poll period\n");
  } else {
    ovdbus_log(OVDBUS_INFO, "Poll period: %dms\n", playback_.poll_period_ms);
  }
}

void PlayerComponent::destruct_component() {
  ovdbus_log(OVDBUS_INFO, "destruct_component\n");
  // handle() dereferences the session, so nothing may use it after this until setup_component has
  // run again.
  playback_.session.reset();
}

void PlayerComponent::start_ovplayer(const bt_transport& transport) {
  const OVDBusHandle handle = playback_.handle();
  // True when the same transport starts again while its item is still loaded. For example, active
  // to idle paused the player and kept the pointer, so the next idle to pending comes here and
  // resumes instead of loading a new item.
  const bool item_waits = &transport == playback_.transport && ovdbus_is_current_master(handle) &&
                          playback_.IsCurrent() && ovdbus_get_playback_state(handle) != OVDBUS_IDLE_STATE;
  if (item_waits) {
    ovdbus_log(OVDBUS_INFO, "Resuming playback\n");
    remote_.Resend(true, __func__);
    ovdbus_resume(handle);
    return;
  }
  ovdbus_master(handle);
  // Has to precede the next two calls, since both do nothing without a transport.
  playback_.transport = &transport;
  volume_ovplayer();
  remote_.Resend(false, __func__);
  PlayNewItem(transport);
}

void PlayerComponent::PlayNewItem(const bt_transport& transport) {
  // The prefix takes 8 bytes, so a D-Bus path of up to 247 bytes fits whole; a longer one is cut.
  const std::string uri = ("avdtp://" + transport.dbus_path).substr(0, kMaxUriBytes);
  const uint32_t unknown = 0;
  const OVDBusMetadata metadata{.track_name = kDefaultTrackName,
                                .track_genre = "",
                                .track_position = &unknown,
                                .track_duration = &unknown,
                                .album_name = "",
                                .artist_name = ""};
  ovdbus_log(OVDBUS_INFO, "Starting playback of: %s as %s\n", uri.c_str(), kFormat.codec);
  ovdbus_play(playback_.handle(), OVDBUS_AVDTP, uri.c_str(), &metadata, &kFormat);
}

void PlayerComponent::pause_ovplayer(const bt_transport& transport) {
  // Another transport's pause must not touch the item that plays. The pointer stays set, which
  // lets start_ovplayer resume.
  if (&transport != playback_.transport) return;
  if (!playback_.IsCurrent()) {
    return ovdbus_log(OVDBUS_INFO, "pause_ovplayer: not pausing due to is_current_component false\n");
  }
  ovdbus_log(OVDBUS_INFO, "pause_ovplayer\n");
  ovdbus_pause(playback_.handle());
}

void PlayerComponent::resume_ovplayer(const bt_transport& transport) {
  if (&transport != playback_.transport) return;
  if (!playback_.IsCurrent()) {
    return ovdbus_log(OVDBUS_INFO, "resume_ovplayer: not resuming due to is_current_component false\n");
  }
  ovdbus_log(OVDBUS_INFO, "resume_ovplayer\n");
  ovdbus_resume(playback_.handle());
}

void PlayerComponent::stop_ovplayer(const bt_transport& transport) {
  if (&transport != playback_.transport) return;
  ovdbus_log(OVDBUS_INFO, "stop_ovplayer: Stopping playback of: %s\n", transport.dbus_path.c_str());
  // Cleared before the check below, because the transport may be destroyed after this call whether
  // or not our component is current.
  playback_.transport = nullptr;
  if (!playback_.IsCurrent()) {
    return ovdbus_log(OVDBUS_INFO, "stop_ovplayer: not stopping due to is_current_component false\n");
  }
  ovdbus_stop(playback_.handle());
}

void PlayerComponent::volume_ovplayer() {
  if (!playback_.transport) return;
  // Scales to 0 to 100, rounding down. Multiplying first matters: dividing first would give 0 for
  // anything below kMaxVolume.
  ovdbus_set_soft_volume(playback_.handle(),
                         std::min(playback_.transport->volume, kMaxVolume) * 100 / kMaxVolume);
}

void PlayerComponent::DisconnectPlayingPhone() {
  // The pointer is not cleared here; that is left to stop_ovplayer.
  if (playback_.transport) playback_.transport->device->disconnect();
}

void PlayerComponent::on_playerrestarted() {
  ovdbus_log(OVDBUS_INFO, "on_playerrestarted\n");
  destruct_component();
  setup_component();
}

void PlayerComponent::on_current_master(const char* id) {
  // Our own id also arrives here, for instance after start_ovplayer has asked to be master, and
  // must not drop the phone. The string_view makes this a comparison of text, not of pointers.
  if (std::string_view(id) != kComponentId) DisconnectPlayingPhone();
}

}  // namespace orvik::bluetooth

#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "bus/source/bus_session.h"
#include "spotify/core/sp_api.h"
#include "spotify/playback/audio/audio_sink.h"

namespace orvik::spotify {

// The component "spotifyconnect": turns the player's requests into commands of the client (bus_callbacks.cpp)
// and the client's notifications into calls on the bus (client_callbacks.cpp). It belongs to the main thread.
//
// When an app selects the device, it takes the master role and starts a paused playable on its producer
// socket; the client's first Play resumes that.
class ConnectComponent {
 public:
  ConnectComponent(BusSession& bus, AudioSink& sink) : bus_(bus), handle_(bus.handle()), sink_(sink) {}
  ~ConnectComponent() { CloseSocket(); }
  ConnectComponent(const ConnectComponent&) = delete;
  ConnectComponent& operator=(const ConnectComponent&) = delete;

  // A failure is printed, and the daemon carries on without the bus.
  void JoinBus();
  // Once the client is initialised; the component must then outlive it.
  void RegisterWithClient(bool soft_volume);
  // Tells the client the amplifier's volume, if it can be read.
  void ReportHardVolume();

  // The player's progress in ms, or 0.
  uint32_t orvik_get_position() const;
  bool uses_soft_volume() const { return soft_volume_; }

 private:
  void on_playerrestarted();
  void on_hostname_changed(const char* host_name, const char* caller_id);
  void on_current_master(const char* master_id);
  void on_playerstate(OVDBusPlaybackState state);
  void OnWarning(const char* warning);
  void on_shuffle(bool enable);
  void on_repeat(OVDBusQueueRepeat mode);
  void on_volume(int32_t percentage, bool mute, const char* caller_id);
  void on_request(OVDBusRequest request, uint32_t argument);
  void RequestPrevious();
  void RequestSeek(uint32_t position_ms, bool allowed);

  void CallbackPlaybackNotify(kSpPlaybackNotify event);
  void CallbackSeekNotify(uint32_t position_ms);
  void CallbackPlaybackApplyVolume(uint16_t volume, bool remote);
  void OnPlay();
  void OnPause();
  void OnTrackChanged();
  void OnBecameActive();
  void OnBecameInactive();
  void CloseSocket();

  bool is_master() const { return ovdbus_is_current_master(handle_); }
  void AnnouncePosition(uint32_t position_ms) { ovdbus_set_progress_offset(handle_, true, position_ms); }
  void AnnounceShuffle() { ovdbus_shuffle(handle_, SpPlaybackIsShuffled()); }
  void AnnounceRepeat() { ovdbus_repeat(handle_, static_cast<OVDBusQueueRepeat>(SpPlaybackGetRepeatMode())); }

  BusSession& bus_;
  const OVDBusHandle handle_;
  AudioSink& sink_;
  bool soft_volume_ = false;
  bool active_ = false;                  // This component holds the output.
  bool playing_ = false;                 // It has told the player to resume, and not to pause since.
  std::optional<int32_t> saved_volume_;  // While muted: the percentage at the moment of muting.
  int trigger_count_ = 0;                // Lock-ups of the sound card that were worked around.
  char ovdbus_uri_buffer_[256] = "";     // The producer socket's, while it is open.
};

}  // namespace orvik::spotify

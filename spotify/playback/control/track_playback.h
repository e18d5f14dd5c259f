#pragma once

#include <cstdint>
#include <string_view>

#include "spotify/core/core.h"
#include "spotify/playback/control/device_registration.h"
#include "spotify/playback/control/remote_commands.h"
#include "spotify/playback/control/user_requests.h"
#include "spotify/playback/control/volume_requests.h"

namespace orvik::spotify {

// The module "TrackPlayback": makes the device a player that the service controls. It owns the parts and
// hands each its events. Like every module it lives on the client's thread.
class TrackPlayback {
 public:
  explicit TrackPlayback(RequestFunction request);

  // Fills in the module's functions and publishes the shared state.
  void Attach(CoreModule& module);
  void trackplayback_handle_push(std::string_view command, ByteView body) {
    commands_.trackplayback_handle_push(command, body);
  }

 private:
  void trackplayback_pump();
  void trackplayback_handle_event(const CoreEvent& event);
  void HandleUserRequest(const CoreEvent& event);
  void OnInactive(bool stays_active);
  void OnCanPlay(bool can_play);
  void OnStopToDeactivate();

  ServiceLink link_;
  PlaybackModel model_;
  UserRequests requests_{link_};
  VolumeRequests volume_{link_};
  StateReporter reporter_;
  DeviceRegistration registration_{link_, model_, reporter_};
  StatePlayer player_{model_, reporter_};
  Observer observer_{model_};
  RemoteCommands commands_{link_, model_, reporter_, player_, observer_};
  const uint32_t* ms_played_ = nullptr;
};

}  // namespace orvik::spotify

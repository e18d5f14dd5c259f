#pragma once

#include <cstdint>

#include "spotify/core/events.h"
#include "spotify/core/timer.h"
#include "spotify/playback/control/state_reporter.h"
#include "spotify/playback/protocol/device_messages.h"

namespace orvik::spotify {

// Makes the device known to the service, which is the last step of a login, keeps its description up to
// date, and withdraws it at logout.
class DeviceRegistration {
 public:
  DeviceRegistration(ServiceLink& link, PlaybackModel& model, StateReporter& reporter)
      : link_(link), model_(model), reporter_(reporter) {}

  // Follows the connection, the device's settings and the logout; ignores other events.
  void HandleEvent(const CoreEvent& event);
  // Registers again when a setting has changed.
  void Pump();

  bool connect_disabled() const { return settings_.connect_disabled; }

 private:
  // What the integration can change of the description.
  struct Settings {
    FixedText<65> name;
    uint16_t volume_steps = 16;
    bool is_group = false;
    bool connect_disabled = false;
  };

  template <typename T>
  void Change(T& setting, int64_t value);
  void OnConnectionStatus(ConnectionStatus status);

  DevicesRequest Describe() const;
  void trackplayback_register_device();
  void devices_response(int error, ByteView body);
  void devices_put_response(int error);
  bool RetryLater();
  void GiveUp(int error);
  void ConfirmAliasUpdate();

  void Logout();
  void logout_response();

  ServiceLink& link_;
  PlaybackModel& model_;
  StateReporter& reporter_;

  Settings settings_;
  decltype(DevicesResponse::registration_blob) blob_;
  bool reregister_pending_ = false;
  bool alias_update_pending_ = false;
  bool registered_before_ = false;  // On this connection.
  bool register_in_flight_ = false;
  uint32_t backoff_ms_ = 0;
  ScopedTimer retry_timer_;
};

}  // namespace orvik::spotify

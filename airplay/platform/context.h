#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "airplay/platform/commanded_server.h"
#include "airplay/platform/device_identity.h"
#include "airplay/platform/device_renamer.h"
#include "airplay/platform/device_volume.h"
#include "airplay/platform/home_membership.h"
#include "airplay/platform/metainfo.h"
#include "airplay/platform/player_commands.h"
#include "airplay/platform/player_events.h"
#include "airplay/platform/player_output.h"
#include "airplay/platform/protected_files.h"
#include "bus/source/bus_session.h"
#include "utility/main_loop.h"

namespace airplay {

struct AirPlayReceiverSession;

// The platform layer: all that ties the receiver to the rest of the device. It registers as the player's
// component "airplay" and runs the default GLib context on the thread "loop", where every bus callback
// and every queued bus call happens. Destroying it is `orvik_term`.
class OVContext {
 public:
  // Null, with the reason logged, when the bus, the player or the platform service is not there.
  static std::unique_ptr<OVContext> orvik_init();
  ~OVContext();

  // A new sender has come. The track is forgotten, unless another zone is playing it.
  void orvik_set_session(const AirPlayReceiverSession& session);

  // Asks the platform service for a new host name; orvik_get_hostname follows once it has agreed.
  void orvik_set_hostname(std::string_view hostname);
  std::string orvik_get_hostname() const;

  const DeviceIdentity& identity() const { return identity_; }
  ProtectedFiles protected_files() const;
  CommandedServer& server() { return server_; }
  DeviceRenamer& renamer() { return renamer_; }
  CurrentTrack& track() { return track_; }
  PlayerCommands& commands() { return commands_; }
  DeviceVolume& volume() { return volume_; }
  AudioOutput& output() { return output_; }
  HomeMembership& home_membership() { return home_membership_; }

 private:
  OVContext() = default;

  bool ConnectToBus();
  void on_playerrestarted();
  void on_hostname_changed(const char* hostname, const char* caller_id);

  orvik::BusSession bus_;
  DeviceIdentity identity_;  // Constant once the loop runs.
  PlayerStatus player_;
  CommandedServer server_;
  DeviceRenamer renamer_;
  CurrentTrack track_;
  DeviceVolume volume_{bus_.handle()};
  PlayerCommands commands_{bus_.handle(), player_, track_};
  PlayerOutput output_{bus_.handle(), track_, volume_};
  PlayerEvents events_{bus_.handle(), player_, commands_, volume_, server_};
  HomeMembership home_membership_{server_};

  mutable std::mutex host_name_mutex_;
  std::string host_name_;

  orvik::MainLoop main_loop_;
  std::thread main_loop_thread_;
};

}  // namespace airplay

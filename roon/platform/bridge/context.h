#pragma once

#include <mutex>
#include <optional>
#include <thread>

#include "roon/platform/bridge/artwork.h"
#include "roon/platform/bridge/bridge.h"
#include "roon/platform/bridge/command_queue.h"
#include "roon/platform/bridge/identity.h"
#include "roon/platform/bridge/metainfo.h"
#include "roon/platform/bridge/model.h"
#include "roon/platform/bridge/options.h"
#include "utility/main_loop.h"

namespace orvik::roon {

inline constexpr char kComponentId[] = "raat";

// The last values exchanged with the player.
struct PlayerView {
  std::string current_master;
  bool is_current_component = false;
  OVDBusPlaybackState playback_state = OVDBUS_IDLE_STATE;
  bool shuffle = false;
  OVDBusQueueRepeat repeat = OVDBUS_QUEUE_REPEAT_OFF;
  OVDBusClockValue clock{};
  bool clock_ready_notified = false;

  bool is_master() const { return current_master == kComponentId; }
  bool is_idle() const { return playback_state == OVDBUS_IDLE_STATE; }
};

struct VolumeSettings {
  uint32_t hard_percent = 0;
  uint32_t soft_percent = 100;
  bool muted = false;
};

// All of the bridge's state; for the bridge's own files only.
struct OvContext {
  // A copy of a member that the mutex guards.
  template <typename T>
  T read(T OvContext::*member) {
    const std::lock_guard lock(mutex);
    return this->*member;
  }

  // Fixed once the "loop" thread runs.
  BridgeOptions options;
  ModelTraits traits;
  uint32_t poll_period_ms = 0;

  // Never held together with the pull's mutex, nor across a bus call or a callback.
  std::mutex mutex;
  Identity identity;
  PlayerView player;
  VolumeSettings volume;
  Metainfo metainfo;
  OutputCorrection correction;
  std::vector<Speaker> speakers;
  OutputCallbacks output_callbacks;
  TransportCallbacks transport_callbacks;
  SourceSelectionCallbacks source_selection_callbacks;
  VolumeCallbacks volume_callbacks;

  // These look after themselves.
  PcmPull pull;
  CommandQueue commands;

  // The "loop" thread only.
  Artwork artwork;
  int lockup_count = 0;

  MainLoop loop;
  std::thread loop_thread;
  BusSession bus;
};

// It is global because one of the bus library's callbacks carries no data pointer.
extern std::optional<OvContext> ovcontext;

// Calls a plug-in's callback if it is set.
template <typename Callback, typename... Arguments>
void notify(const Callback& callback, Arguments... arguments) {
  if (callback) callback(arguments...);
}

}  // namespace orvik::roon

#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "bus/source/bus_session.h"
#include "utility/main_loop.h"
#include "zorev/controller/controller.h"

namespace orvik {

// Lets the ZOREV speaker take part in the device's arbitration, as the bus controller "zorevcontrol". The
// device's transport keys, volume and modes go to zorev-connectd; the apps' volume and modes and each track's
// metadata go to the bus; and the session ends when another source takes the output.
//
// The On... callbacks run on the main loop and the on... ones on the controller's threads. They share only
// the atomic members.
class OrvikControllerInterface : public quarn::Controller::Delegate {
 public:
  OrvikControllerInterface();
  virtual ~OrvikControllerInterface();

  // Returns when the loop has been told to quit.
  void run(MainLoop& main_loop);

 private:
  void joinBus();
  void publishMetadata(const quarn::MediaInfo& info);

  void OnPlayerRestarted();
  void OnRequest(OVDBusRequest request, uint32_t argument);
  void OnCurrentMaster(const char* master_id);
  void OnBecameactive();
  void OnBecameinactive();
  void OnVolume(int32_t percentage, bool mute, const char* caller_id);
  void OnShuffle(bool enable);
  void OnRepeat(OVDBusQueueRepeat repeat);
  void OnProgress(uint32_t elapsed_ms);
  void OnPlayerState(OVDBusPlaybackState state);

  void onConnected() override;
  void onDisconnected(quarn::Reason reason) override;
  void onConnectionFailed(quarn::Reason reason) override;
  void onServiceStateChanged(quarn::ServiceState state) override;
  void onRequestResources() override;
  void onReleaseResources() override;
  void onSessionStateChanged(quarn::SessionState, const std::string&, const std::string&) override;
  void onMediaChanged(const quarn::MediaInfo& info) override;
  void onAudioFormatUpdated(const quarn::AudioFormat& format) override;
  void onPlayerStatusChanged(quarn::PlaybackState state, uint64_t progress_ms) override;
  void onPlaybackError(uint32_t error_code) override;
  void onVolumeChanged(double level, bool mute) override;
  void onShuffleChanged(bool enable) override;
  void onRepeatModeChanged(quarn::RepeatMode mode) override;
  void onInterrupted(bool on) override;
  void onResponse(quarn::Controller::RequestId, quarn::ResultCode) override {}

  // Set before the controller connects and the loop runs.
  BusSession bus_;
  std::shared_ptr<quarn::Controller> controller_;
  bool soft_volume_ = false;  // this model's volume is the player's, not the amplifier's

  std::atomic<bool> active_ = false;  // zorev-connectd is the player's master
  std::atomic<bool> muted_ = false;   // as the apps last heard or said

  // The main loop's.
  uint32_t progress_ms_ = 0;

  // The receiver thread's.
  quarn::PlaybackState last_player_state_ = quarn::PlaybackState::IDLE;
  // Held back until the item plays: until then the player's current item is still the one before.
  std::optional<quarn::MediaInfo> unpublished_media_;
};

}  // namespace orvik

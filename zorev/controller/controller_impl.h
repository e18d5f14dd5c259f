/*
 * Joins a Controller::Delegate to the SpkconClient that owns the socket and its threads. connect
 * starts the client, whose callbacks then fill cache_ while other threads may be reading it, so
 * access goes through cached, store and clear, which lock mutex_. The getters give the last report
 * and do not ask the speaker.
 */
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <utility>

#include "zorev/common/json.h"
#include "zorev/controller/controller.h"

namespace quarn {

// Turns commands into packets, and packets into cached state and delegate calls.
class ControllerImpl : public Controller, public SpkconClient::Delegate {
 public:
  ControllerImpl(std::string socket_path, Controller::Delegate* delegate)
      : socket_path_(std::move(socket_path)), delegate_(*delegate) {}
  // The client's last words go to this object, which must still be whole.
  ~ControllerImpl() override { client_.stop(); }

  // True means that the attempt has begun; its outcome comes later, through onConnected or
  // onConnectionFailed.
  bool connect() override { return client_.start(socket_path_); }
  // Waits for the control thread, so it must not be called from a delegate callback. False if the
  // client was still trying to connect.
  bool disconnect() override { return client_.stop(); }
  bool startService() override;
  bool startService(const Config& config) override;
  bool stopService() override;
  RequestId grantResources() override;
  RequestId revokeResources() override;
  RequestId play() override;
  RequestId pause() override;
  RequestId previous() override;
  RequestId next() override;
  RequestId stop() override;
  RequestId setVolume(double level, bool mute) override;
  RequestId setShuffle(bool enable) override;
  RequestId setRepeatMode(RepeatMode mode) override;
  RequestId changeFriendlyName(const std::string& name) override;
  void interrupt(bool on) override;
  std::string getAppName() const override { return cached(&Cache::app_name); }
  MediaInfo getMediaInfo() const override { return cached(&Cache::media_info); }
  PlaybackState getPlaybackState() const override { return cached(&Cache::playback_state); }
  PlaybackPosition getPlaybackPosition() const override { return cached(&Cache::playback_position); }
  void setMinLogLevel(int level) override;

  void onOpen(Reason reason) override;
  void onReceivePacket(const std::string& json) override;
  void onClose(Reason reason) override;

 private:
  // What the speaker has reported on this connection.
  struct Cache {
    // Until the speaker reports otherwise, stopService therefore sends nothing.
    ServiceState service_state = ServiceState::STOPPED;
    std::string app_name;
    MediaInfo media_info;
    PlaybackState playback_state = PlaybackState::IDLE;
    PlaybackPosition playback_position;
  };

  template <typename T>
  T cached(T Cache::*field) const {
    // The copy is made under the lock, so the caller gets no reference into cache_ that a later
    // packet could change.
    std::lock_guard lock(mutex_);
    return cache_.*field;
  }
  // Returns the old value.
  template <typename T>
  T store(T Cache::*field, T value) {
    std::lock_guard lock(mutex_);
    return std::exchange(cache_.*field, std::move(value));
  }

  // Returns the id, or 0 if the packet could not be queued.
  RequestId sendRequest(const char* command, Json::Object members = {});
  bool sendUnlessInState(ServiceState state, const Json& packet);

  void handleServiceState(const Json& packet);
  void handleSessionState(const Json& packet);
  void handleMediaChanged(const Json& packet);
  void handlePlayerStatus(const Json& packet);
  void clear();

  const std::string socket_path_;
  Controller::Delegate& delegate_;
  // Atomic because the bridge sends requests from both its main loop and the receiver thread.
  std::atomic<RequestId> last_request_id_ = 0;
  mutable std::mutex mutex_;  // guards cache_
  Cache cache_;
  // Declared last, so it is built after the mutex and cache that its callbacks use, and destroyed
  // before them.
  SpkconClient client_{*this};
};

}  // namespace quarn

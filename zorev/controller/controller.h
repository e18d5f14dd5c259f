#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zorev/common/states.h"
#include "zorev/controller/spkcon_client.h"

namespace quarn {

using common::SessionState;

enum class PlaybackState { IDLE = 0, BUFFERING = 1, PLAYING = 2, PAUSED = 3 };

// The speaker's answer to a command.
enum class ResultCode { kSuccess, kCancelled, kAbandoned, kIllegalState, kInvalidValue, kFailure };

// Milliseconds.
struct PlaybackPosition {
  uint64_t progress = 0;
  uint64_t duration = 0;
};

struct MediaInfo {
  struct Image {
    std::string url;
    int width = 0;
    int height = 0;
  };

  std::string title;
  std::vector<std::string> artists;
  std::string album_title;
  uint64_t duration = 0;  // ms
  Image low;
  Image medium;
  Image high;
};

struct AudioFormat {
  int media_format = 0;
  int audio_codec = 0;
  int stream_type = 0;
  int channels = 0;
  int bits_per_sample = 0;
  int sampling_rate = 0;
  int bitrate = 0;
};

// What startService tells the speaker about the device.
struct Config {
  std::string model_name_;
  std::string friendly_name_;
  double volume = 0.0;  // 0 to 1
  bool mute = false;

  static bool verifyConfig(const Config& config);
};

// The speaker-controller protocol as seen by a platform program: it steers zorev-connectd and follows what
// that plays. Commands and getters are safe from any thread, the delegate's included, and never wait for the
// socket.
class Controller {
 public:
  // A command's number, which onResponse repeats; 0 when nothing was sent.
  using RequestId = uint32_t;

  // The first three come on the client's control thread, the rest on its receiver thread; no two overlap.
  class Delegate {
   public:
    virtual void onConnected() = 0;
    virtual void onDisconnected(Reason reason) = 0;
    virtual void onConnectionFailed(Reason reason) = 0;
    virtual void onServiceStateChanged(ServiceState state) = 0;
    // Answer with grantResources.
    virtual void onRequestResources() = 0;
    virtual void onReleaseResources() = 0;
    virtual void onSessionStateChanged(SessionState state, const std::string& app_id,
                                       const std::string& app_name) = 0;
    virtual void onMediaChanged(const MediaInfo& info) = 0;
    virtual void onAudioFormatUpdated(const AudioFormat& format) = 0;
    virtual void onPlayerStatusChanged(PlaybackState state, uint64_t progress_ms) = 0;
    virtual void onPlaybackError(uint32_t error_code) = 0;
    virtual void onVolumeChanged(double level, bool mute) = 0;
    virtual void onShuffleChanged(bool enable) = 0;
    virtual void onRepeatModeChanged(RepeatMode mode) = 0;
    virtual void onInterrupted(bool on) = 0;
    virtual void onResponse(RequestId request_id, ResultCode result) = 0;

   protected:
    ~Delegate() = default;
  };

  // With `shared`, returns the process's one live controller if there is one, whatever its path and delegate.
  // The delegate must outlive the controller's connection.
  static std::shared_ptr<Controller> create(const std::string& socket_path, Delegate* delegate, bool shared);

  virtual ~Controller() = default;

  // From one thread, and not from the delegate.
  virtual bool connect() = 0;
  virtual bool disconnect() = 0;

  // False, and nothing is sent, if the services were last reported to be in that state already.
  virtual bool startService() = 0;
  virtual bool startService(const Config& config) = 0;
  virtual bool stopService() = 0;

  virtual RequestId grantResources() = 0;
  virtual RequestId revokeResources() = 0;
  virtual RequestId play() = 0;
  virtual RequestId pause() = 0;
  virtual RequestId previous() = 0;
  virtual RequestId next() = 0;
  virtual RequestId stop() = 0;
  virtual RequestId setVolume(double level, bool mute) = 0;
  virtual RequestId setShuffle(bool enable) = 0;
  virtual RequestId setRepeatMode(RepeatMode mode) = 0;
  virtual RequestId changeFriendlyName(const std::string& name) = 0;
  virtual void interrupt(bool on) = 0;

  // As last reported on this connection.
  virtual std::string getAppName() const = 0;
  virtual MediaInfo getMediaInfo() const = 0;
  virtual PlaybackState getPlaybackState() const = 0;
  virtual PlaybackPosition getPlaybackPosition() const = 0;

  // In QuarnLogger's numbering.
  virtual void setMinLogLevel(int level) = 0;
};

}  // namespace quarn

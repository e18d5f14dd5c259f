#pragma once

#include <memory>
#include <string>

#include "zorev/framework/service.h"

namespace quarn {

class PlaybackEngineGeneric;

// The "playback" service: plays the items that the queue sets, follows the transport commands, and tells the
// apps and the speaker controller how it goes.
class PlaybackController : public Service {
 public:
  struct Config {
    bool disableWebSecurity = false;  // do not verify the content server's certificate
  };

  static std::shared_ptr<PlaybackController> getInstance();

  virtual const Config& getConfig() const = 0;
  virtual void setConfig(const Config& config) = 0;
  // Sessions of the app id `name` are played by `engine`, all others by the generic one. Call before `start`.
  // The first engine of a name stays.
  virtual void registerPlaybackEngine(const std::string& name,
                                      const std::shared_ptr<PlaybackEngineGeneric>& engine) = 0;

 protected:
  PlaybackController() : Service(kServicePlayback) {}
};

}  // namespace quarn

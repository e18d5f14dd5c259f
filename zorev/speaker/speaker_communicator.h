#pragma once

#include <memory>
#include <string>

#include "zorev/framework/service.h"
#include "zorev/util/spkcon/spkcon_connection.h"

namespace quarn {

// The service "speaker": the link to the local speaker controller, zorev-bridged. Start it by name, before
// the others, so that the controller can start and stop them through it.
class SpeakerCommunicator : public Service {
 public:
  struct Config {
    std::string ctrlUnixSocketPath = kDefaultControllerSocketPath;
  };

  static std::shared_ptr<SpeakerCommunicator> getInstance();

  virtual const Config& getConfig() const = 0;
  // Takes effect at the next start.
  virtual void setConfig(const Config& config) = 0;

 protected:
  SpeakerCommunicator() : Service(kServiceSpeaker) {}
};

}  // namespace quarn

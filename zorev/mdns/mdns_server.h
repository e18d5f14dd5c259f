#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "zorev/framework/service.h"

namespace quarn {

// The service "mdns": advertises the app link by DNS-SD.
class MdnsServer : public Service {
 public:
  struct Config {
    bool useDaemon = false;   // shown in the dump; the DNS-SD daemon is the platform's to run
    bool autoStart = true;    // register at start, without waiting for the speaker controller
    std::string serviceName;  // setConfig replaces it by "<modelName>-<deviceId>"
    std::string serviceType = "_anonymousservice._tcp";
    std::string modelName = "model name";
    uint32_t capability = 0;  // DeviceInfo::CAP_ bits
    uint16_t port = 2020;
    std::string deviceId = std::string(32, '0');
    std::string friendlyName = "friendly name";

    // False, with a log line, if a name is longer than 255 bytes.
    static bool verifyConfig(const Config& config);
  };

  static std::shared_ptr<MdnsServer> getInstance();

  virtual const Config& getConfig() const = 0;
  // For use while the service is stopped. False, and no change, if verifyConfig refuses.
  virtual bool setConfig(const Config& config) = 0;

 protected:
  MdnsServer() : Service(kServiceMdns) {}
};

}  // namespace quarn

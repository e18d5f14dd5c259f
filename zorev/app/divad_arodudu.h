#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace CLI {
class App;
}

// The ZOREV application as a program sees it: configure, start, stop. Use it from one thread.
//
// Settings take effect at the next start. A setter throws std::invalid_argument for a value out of range.
class DivadArodudu {
 public:
  // Results of applyCommandLine.
  static constexpr int kCommandLineApplied = 0;
  static constexpr int kCommandLineHelpShown = 1;
  static constexpr int kCommandLineInvalid = -1;

  DivadArodudu();
  ~DivadArodudu();

  static const char* getVersion();
  static const char* getGitHash();
  // 0 to 6, in quarn::QuarnLogger's numbering. Takes effect at once.
  static void setLogLevel(int level);

  // These two determine the device id.
  void setNetworkInterface(const std::string& interface);
  void setAdditionalDeviceIdSeed(const std::string& seed);
  void setMPEGHCapabilityValue(bool capable);
  void setMQACapabilityValue(bool capable);
  void setDolbyAtmosCapabilityValue(bool capable);
  void setModelName(const std::string& name);
  void setFriendlyName(const std::string& name);
  void setPortNumber(uint16_t port);
  void disableAppSecurity(bool disable);
  // 0 to 3.
  void enableWebsocketLog(unsigned level);
  // Stops verifying the certificates of the content and queue servers.
  void disableWebSecurity(bool disable);
  void setControllerUnixSocketPath(const std::string& path);
  void setCertificateCaPath(const std::string& path);
  void setClientID(const std::string& id);
  void setCredentialStorePath(const std::string& path);
  void setDebugPortEnable(bool enable);

  // Calls the options' setters in command-line order, and lets their exceptions through. Throws
  // std::runtime_error once started.
  int applyCommandLine(int argc, const char* const* argv);
  // For a program that has options of its own: `add_options` is given the parser before each parse.
  void appendToCli(std::function<void(CLI::App&)> add_options);

  // Both do nothing if started, and throw std::runtime_error without a client id.
  void start();
  // Starts only the speaker link; the controller's "startService" starts the rest and the advertisement.
  void startMinimum();
  void stop();

 private:
  struct Impl;
  const std::unique_ptr<Impl> impl_;
};

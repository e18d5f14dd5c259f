#pragma once

#include <mutex>
#include <optional>
#include <string_view>

#include "airplay/platform/context.h"
#include "airplay/platform/port_pool.h"
#include "airplay/platform/preferences.h"
#include "airplay/receiver/server/receiver_platform.h"
#include "airplay/receiver/session/session.h"

namespace airplay {

extern LogCategory gAppLog;

// The daemon's answers to the receiver: settings come from the preferences, and what a sender says about
// its track goes to the platform layer. It outlives the receiver, whose threads all call it.
class RaopdDelegates {
 public:
  RaopdDelegates(Preferences& preferences, OVContext& context)
      : preferences_(preferences), context_(context) {}

  AirPlayReceiverPlatformDelegate ForPlatform();
  AirPlayReceiverServerDelegate ForServer(int zone);

  std::optional<int> TakeAirPlayPort();

 private:
  PropertyAnswer RaopdPlatformCopyProperty(std::string_view property, ValueView qualifier) const;
  OSStatus RaopdPlatformSetProperty(std::string_view property, ValueView qualifier, const Value& value);

  PropertyAnswer RaopdServerCopyProperty(int zone, std::string_view property, ValueView qualifier);
  OSStatus RaopdServerSetProperty(int zone, std::string_view property, ValueView qualifier,
                                  const Value& value);
  void RaopdServerSessionCreated(int zone, AirPlayReceiverSession& session);

  PropertyAnswer RaopdSessionCopyProperty(int zone, std::string_view property, ValueView qualifier) const;
  OSStatus RaopdSessionSetProperty(int zone, std::string_view property, ValueView qualifier,
                                   const Value& value);

  struct NamedPool {
    std::string_view property;
    const char* label;
    PortPool ports;
  };
  NamedPool* FindPool(std::string_view property);

  Preferences& preferences_;
  OVContext& context_;
  std::mutex pools_mutex_;
  NamedPool airplay_ports_{"nextReusableAirPlayPort", "AIRPLAY", {7000, 50}};
  NamedPool relay_ports_{"nextReusableRelayPort", "RELAY", {8000, 1500}};
};

}  // namespace airplay

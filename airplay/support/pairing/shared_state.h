#pragma once

#include "airplay/support/pairing/resume_cache.h"
#include "airplay/support/pairing/setup_throttle.h"
#include "airplay/support/store/keychain.h"

namespace airplay {

// What outlives pairing sessions and is common to them. The process has one; tests make their own.
struct PairingSharedState {
  TickClock clock = UpTicks;
  PairingThrottle throttle;
  PairingResumeCache resumeCache;
  Keychain* keychain = &DefaultKeychain();
  std::mutex keychainMutex;  // Makes one step of several keychain operations.
};

}  // namespace airplay

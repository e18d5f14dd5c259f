#include "airplay/support/pairing/setup_throttle.h"

#include <algorithm>

namespace airplay {

OSStatus PairingThrottle::Admit(uint64_t now, uint64_t& retrySeconds) {
  constexpr uint64_t kMaxBackoffSeconds = 10800;
  const std::lock_guard lock(mutex_);
  if (maxTries_ != 0) {
    if (tries_ >= maxTries_) return kCountErr;
    ++tries_;
    return kNoErr;
  }
  if (now < nextTicks_) {
    retrySeconds = (nextTicks_ - now + kUpTicksPerSecond - 1) / kUpTicksPerSecond;
    return kBackoffErr;
  }
  backoffSeconds_ = std::clamp<uint64_t>(2 * backoffSeconds_, 1, kMaxBackoffSeconds);
  nextTicks_ = now + SecondsToUpTicks(backoffSeconds_);
  return kNoErr;
}

void PairingThrottle::Clear() {
  const std::lock_guard lock(mutex_);
  tries_ = 0;
  nextTicks_ = backoffSeconds_ = 0;
}

void PairingThrottle::SetMaxTries(uint32_t count) {
  const std::lock_guard lock(mutex_);
  maxTries_ = count;
}

}  // namespace airplay

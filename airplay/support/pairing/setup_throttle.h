#pragma once

#include <mutex>

#include "airplay/support/base/ticks.h"

namespace airplay {

// Slows down the guessing of setup codes. Each admitted attempt doubles the wait for the next, until one
// succeeds; with a limit of tries, it counts instead. Thread-safe.
class PairingThrottle {
 public:
  // kCountErr past the limit; kBackoffErr, with the seconds left rounded up, while waiting.
  OSStatus Admit(uint64_t now, uint64_t& retrySeconds);
  void Clear();
  void SetMaxTries(uint32_t count);

 private:
  std::mutex mutex_;
  uint32_t maxTries_ = 0;
  uint32_t tries_ = 0;
  uint64_t nextTicks_ = 0;
  uint64_t backoffSeconds_ = 0;
};

}  // namespace airplay

#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

namespace orvik::spotify {

// A token bucket for the integration's commands. Once it has refused one, it refuses all until a whole
// second passes without any.
class ApiRateLimiter {
 public:
  // The quota is in commands per second; 0 is no limit.
  bool Refuses(uint64_t now_ms, uint32_t quota) {
    if (quota == 0) return false;
    const auto previous_ms = std::exchange(previous_ms_, now_ms);
    if (!previous_ms || now_ms - *previous_ms >= kSecondMs) {
      tokens_ = quota;
      limited_ = false;
      return false;
    }
    tokens_ = std::min<uint64_t>(tokens_ + quota * (now_ms - *previous_ms) / kSecondMs, quota);
    if (tokens_ == 0) {
      limited_ = true;
    } else {
      --tokens_;
    }
    return limited_;
  }

 private:
  static constexpr uint64_t kSecondMs = 1000;

  std::optional<uint64_t> previous_ms_;
  uint64_t tokens_ = 0;
  bool limited_ = false;
};

}  // namespace orvik::spotify

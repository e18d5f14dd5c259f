#pragma once

#include <cstdint>
#include <optional>

#include "spotify/connection/hermes_frame.h"

namespace orvik::spotify {

// Holds requests back after the service has answered 429 or 5xx. All times are the server's.
class HermesRateLimit {
 public:
  bool Allows(uint64_t now_ms);
  // Failures that arrive in the same pump of the connection double the back-off only once.
  void OnStatus(const HermesHeader& header, uint64_t now_ms, uint32_t pump_count);

 private:
  static constexpr uint32_t kFirstBackoffMs = 1000;
  static constexpr uint32_t kMaxBackoffMs = 64000;

  void BackOff(uint64_t now_ms, uint32_t pump_count);
  void LimitFor(uint64_t now_ms, uint32_t duration_ms);

  std::optional<uint64_t> limited_until_ms_;
  uint32_t backoff_ms_ = kFirstBackoffMs;
  std::optional<uint32_t> doubled_in_pump_;
};

}  // namespace orvik::spotify

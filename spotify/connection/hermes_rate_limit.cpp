#include "spotify/connection/hermes_rate_limit.h"

#include <algorithm>
#include <cinttypes>
#include <utility>

#include "spotify/core/log.h"

namespace orvik::spotify {
namespace {

constexpr int kTooManyRequests = 429;
constexpr int kServiceUnavailable = 503;

}  // namespace

bool HermesRateLimit::Allows(uint64_t now_ms) {
  if (!limited_until_ms_) return true;
  if (now_ms < *limited_until_ms_) {
    SP_LOG(kLogError, "Message not sent: rate limited for %" PRIu64 " ms more.", *limited_until_ms_ - now_ms);
    return false;
  }
  SP_LOG(kLogDebug, "Rate limiting deactivated");
  limited_until_ms_.reset();
  return true;
}

void HermesRateLimit::OnStatus(const HermesHeader& header, uint64_t now_ms, uint32_t pump_count) {
  const int status = header.status_code;
  if (header.ok()) {
    backoff_ms_ = kFirstBackoffMs;
  } else if (status == kTooManyRequests) {
    SP_LOG(kLogError, "Request to %s failed with %d Too many requests", header.uri.c_str(), status);
    BackOff(now_ms, pump_count);
  } else if (status == kServiceUnavailable) {
    SP_LOG(kLogError, "Request to %s failed with %d Service unavailable (%d)", header.uri.c_str(), status,
           header.unavailable_ms);
    header.unavailable_ms > 0 ? LimitFor(now_ms, header.unavailable_ms) : BackOff(now_ms, pump_count);
  } else if (status >= 500 && status <= 599) {
    SP_LOG(kLogError, "Request to %s failed with %d, backing off.", header.uri.c_str(), status);
    BackOff(now_ms, pump_count);
  }
}

void HermesRateLimit::BackOff(uint64_t now_ms, uint32_t pump_count) {
  LimitFor(now_ms, backoff_ms_);
  if (std::exchange(doubled_in_pump_, pump_count) != pump_count) {
    backoff_ms_ = std::min(backoff_ms_ * 2, kMaxBackoffMs);
  }
}

void HermesRateLimit::LimitFor(uint64_t now_ms, uint32_t duration_ms) {
  if (std::exchange(limited_until_ms_, now_ms + duration_ms) != now_ms + duration_ms) {
    SP_LOG(kLogDebug, "Rate limiting active, and set to %" PRIu32 " ms", duration_ms);
  }
}

}  // namespace orvik::spotify

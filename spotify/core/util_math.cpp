#include "spotify/core/util_math.h"

#include <algorithm>
#include <array>

#include "spotify/core/crypto.h"
#include "spotify/core/errors.h"
#include "spotify/core/util_bytes.h"

namespace orvik::spotify {
namespace {

constexpr uint32_t kMaxFirstBackoffMs = 999;
constexpr uint32_t kMaxBackoffMs = 16000;
// The one refusal of a login that is worth another try.
constexpr int kErrLoginRefusedForNow = LoginRefusalError(13);

}  // namespace

uint32_t util_random_u32() {
  std::array<uint8_t, sizeof(uint32_t)> bytes{};
  crypto_random_bytes(bytes);
  return util_read_u32(bytes.data());
}

int32_t util_random_in_range(int32_t low, int32_t high) {
  const auto count = static_cast<uint64_t>(int64_t{high} - low + 1);
  return static_cast<int32_t>(low + static_cast<int64_t>(count * util_random_u32() >> 32));
}

bool util_error_is_permanent(int error) {
  switch (error) {
    case HermesStatusError(400):
    case HermesStatusError(403):
    case HermesStatusError(404):
    case kErrConnectivityLost:
      return true;
    case kErrKeepAlive:
    case kErrLoginRefusedForNow:
      return false;
    default:
      return error >= kErrLoginRefusedUnknown && error <= LoginRefusalError(0);
  }
}

uint32_t util_next_backoff_ms(uint32_t previous_ms) {
  if (previous_ms == 0) return util_random_u32() % kMaxFirstBackoffMs + 1;
  return std::min(previous_ms, kMaxBackoffMs / 2) * 2;
}

}  // namespace orvik::spotify

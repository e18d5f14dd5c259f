#pragma once

#include <array>
#include <cstdint>
#include <mutex>

#include "roon/raat/audio/stream_format.h"
#include "roon/raat/log.h"

namespace orvik::roon {

// Follows how far the controller's clock has moved against the player's, and says how many frames more or
// fewer each pull should take. References come from a session thread, pulls from the socket thread.
struct RAAT__DriftCorrection {
  static constexpr size_t kWindowSize = 1000;

  struct Reference {
    int64_t local_ns = 0;
    int64_t offset_ns = 0;  // remote minus local
  };

  // All that a new remote clock starts afresh.
  struct Estimate {
    bool active = false;
    Reference first;
    Reference latest;
    int64_t accumulated_samples = 0;
    int64_t warm_up_samples = 0;
    std::array<int64_t, kWindowSize> window_ns{};
    int64_t window_sum_ns = 0;
    size_t window_used = 0;
    size_t window_position = 0;
  };

  std::mutex mutex;  // guards the rest
  RAAT__Log* log = nullptr;
  RAAT__StreamFormat format;
  Estimate estimate;
};

void RAAT__drift_correction_init(RAAT__DriftCorrection& state, RAAT__Log* log,
                                 const RAAT__StreamFormat& format);

void RAAT__drift_correction_set_remote_time(RAAT__DriftCorrection& state, int64_t local_ns,
                                            int64_t remote_offset_ns, bool is_new_clock);

// Call it once for each pull. It gives 0 until a clock is known and the window has warmed up; after that, a
// growing offset gives negative corrections.
int32_t RAAT__drift_correction_compute_correction(RAAT__DriftCorrection& state, int32_t frames);

}  // namespace orvik::roon

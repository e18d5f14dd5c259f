#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <thread>

namespace orvik::roon {

inline constexpr int64_t kNanosecondsPerSecond = 1'000'000'000;
inline constexpr int64_t kNanosecondsPerMillisecond = 1'000'000;

// CLOCK_MONOTONIC_RAW, on which the player also reports its clock.
inline int64_t RC__now_ns() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC_RAW, &now);
  return int64_t{now.tv_sec} * kNanosecondsPerSecond + now.tv_nsec;
}

inline int64_t RC__now_us() { return RC__now_ns() / 1000; }

inline void RC__usleep(std::chrono::microseconds duration) { std::this_thread::sleep_for(duration); }

}  // namespace orvik::roon

#include "airplay/support/base/ticks.h"

#include <pthread.h>

#include <algorithm>
#include <climits>
#include <ctime>

namespace airplay {
namespace {

constexpr uint64_t kUpTicksPerMillisecond = 1'000'000;
constexpr uint64_t kMicrosecondsPerSecond = 1'000'000;

uint64_t Scale(double count, double factor) {
  const double scaled = count * factor;
  if (!(scaled > 0)) return 0;
  return scaled >= 0x1p64 ? kUpTicksForever : static_cast<uint64_t>(scaled);
}

}  // namespace

uint64_t UpTicks() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_RAW, &now);
  return SecondsToUpTicks(now.tv_sec) + now.tv_nsec;
}

uint64_t UpTicksToSeconds(uint64_t ticks) { return Scale(ticks, 1e-9); }
uint64_t UpTicksToMilliseconds(uint64_t ticks) { return Scale(ticks, 1e-6); }
uint64_t UpTicksToMicroseconds(uint64_t ticks) { return Scale(ticks, 1e-3); }
uint64_t UpTicksToNanoseconds(uint64_t ticks) { return Scale(ticks, 1.0); }
double UpTicksToSecondsF(uint64_t ticks) { return ticks * 1e-9; }

uint64_t SecondsToUpTicks(uint64_t seconds) { return seconds * kUpTicksPerSecond; }
uint64_t SecondsToUpTicksF(double seconds) { return Scale(seconds, 1e9); }
uint64_t MillisecondsToUpTicks(uint64_t milliseconds) { return Scale(milliseconds, 1e6); }
uint64_t MicrosecondsToUpTicks(uint64_t microseconds) { return Scale(microseconds, 1e3); }
uint64_t NanosecondsToUpTicks(uint64_t nanoseconds) { return Scale(nanoseconds, 1.0); }

uint64_t UpTicksToNTP(uint64_t ticks) {
  return (ticks / kUpTicksPerSecond) << 32 | ((ticks % kUpTicksPerSecond) << 32) / kUpTicksPerSecond;
}

uint64_t NTPtoUpTicks(uint64_t ntp) {
  return (ntp >> 32) * kUpTicksPerSecond + (((ntp & 0xFFFFFFFF) * kUpTicksPerSecond) >> 32);
}

timeval* UpTicksToTimeValTimeout(uint64_t deadline, timeval& timeout) {
  if (deadline == kUpTicksForever) return nullptr;
  const uint64_t microseconds = UpTicksToMicroseconds(deadline - std::min(deadline, UpTicks()));
  timeout.tv_sec = static_cast<time_t>(microseconds / kMicrosecondsPerSecond);
  timeout.tv_usec = static_cast<suseconds_t>(microseconds % kMicrosecondsPerSecond);
  return &timeout;
}

int UpTicksToPollTimeout(uint64_t deadline, uint64_t now) {
  if (deadline == kUpTicksForever) return -1;
  if (deadline <= now) return 0;
  return static_cast<int>(std::min<uint64_t>((deadline - now - 1) / kUpTicksPerMillisecond + 1, INT_MAX));
}

void SleepForUpTicks(uint64_t ticks) { SleepUntilUpTicks(UpTicks() + ticks); }

void SleepUntilUpTicks(uint64_t deadline) {
  // The kernel cannot sleep on the raw clock, so a sleep may end a little early.
  for (uint64_t now = UpTicks(); now < deadline; now = UpTicks()) {
    const uint64_t left = deadline - now;
    const timespec pause{static_cast<time_t>(left / kUpTicksPerSecond),
                         static_cast<long>(left % kUpTicksPerSecond)};
    nanosleep(&pause, nullptr);
  }
}

OSStatus SetCurrentThreadPriority(int priority) {
  if (priority == INT32_MAX) return kUnsupportedErr;
  const sched_param parameters{.sched_priority = priority};
  return pthread_setschedparam(pthread_self(), SCHED_RR, &parameters);
}

}  // namespace airplay

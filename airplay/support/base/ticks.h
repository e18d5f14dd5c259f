#pragma once

#include <sys/time.h>

#include <cstdint>
#include <functional>
#include <limits>

#include "airplay/support/base/status.h"

namespace airplay {

// Up-ticks are nanoseconds of CLOCK_MONOTONIC_RAW: neither steps nor slewing of the wall clock move them.
constexpr uint64_t kUpTicksPerSecond = 1'000'000'000;
constexpr uint64_t kUpTicksForever = std::numeric_limits<uint64_t>::max();

uint64_t UpTicks();

// A source of up-ticks, for state machines that a test drives with its own time.
using TickClock = std::function<uint64_t()>;

uint64_t UpTicksToSeconds(uint64_t ticks);
uint64_t UpTicksToMilliseconds(uint64_t ticks);
uint64_t UpTicksToMicroseconds(uint64_t ticks);
uint64_t UpTicksToNanoseconds(uint64_t ticks);
double UpTicksToSecondsF(uint64_t ticks);

uint64_t SecondsToUpTicks(uint64_t seconds);
uint64_t SecondsToUpTicksF(double seconds);
uint64_t MillisecondsToUpTicks(uint64_t milliseconds);
uint64_t MicrosecondsToUpTicks(uint64_t microseconds);
uint64_t NanosecondsToUpTicks(uint64_t nanoseconds);

// 32.32 fixed-point seconds from the origin of the ticks; no epoch is added.
uint64_t UpTicksToNTP(uint64_t ticks);
uint64_t NTPtoUpTicks(uint64_t ntp);

// Fills `timeout` with the time left and returns it; null for kUpTicksForever.
timeval* UpTicksToTimeValTimeout(uint64_t deadline, timeval& timeout);

// The time left in whole milliseconds, rounded up, as poll() takes it; -1 for kUpTicksForever.
int UpTicksToPollTimeout(uint64_t deadline, uint64_t now = UpTicks());

void SleepForUpTicks(uint64_t ticks);
void SleepUntilUpTicks(uint64_t deadline);

// Puts the calling thread under round-robin real-time scheduling.
OSStatus SetCurrentThreadPriority(int priority);

}  // namespace airplay

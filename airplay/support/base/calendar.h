#pragma once

#include <cstdint>

namespace airplay {

// Day 1 is 1 January of year 1 in the proleptic Gregorian calendar.
constexpr int64_t kDaysTo2001 = 730486;
constexpr int64_t kSecondsPerDay = 86400;

// A date and time of day without a time zone.
struct CalendarTime {
  int year = 1;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;

  bool operator==(const CalendarTime&) const = default;
};

// Seconds since the start of the day numbered `epochDay`.
int64_t YMD_HMStoSeconds(const CalendarTime& time, int64_t epochDay);

// The inverse, for epoch day 0.
CalendarTime SecondsToYMD_HMS(int64_t seconds);

}  // namespace airplay

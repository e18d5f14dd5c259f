#include "airplay/support/base/calendar.h"

namespace airplay {
namespace {

int64_t DaysInYears(int64_t years) { return 365 * years + years / 4 - years / 100 + years / 400; }

// Counts February as 30 days; FebruaryShortfall corrects that.
int DaysBeforeMonth(int month) { return (3057 * month - 3007) / 100; }
int FebruaryShortfall(int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0) ? 1 : 2; }

}  // namespace

int64_t YMD_HMStoSeconds(const CalendarTime& time, int64_t epochDay) {
  int64_t day = DaysInYears(time.year - 1) + DaysBeforeMonth(time.month) + time.day;
  if (time.month > 2) day -= FebruaryShortfall(time.year);
  return (day - epochDay) * kSecondsPerDay + time.hour * 3600 + time.minute * 60 + time.second;
}

CalendarTime SecondsToYMD_HMS(int64_t seconds) {
  constexpr int64_t kDaysIn400Years = 146097;
  const int64_t dayNumber = seconds / kSecondsPerDay;
  int64_t year = dayNumber * 400 / kDaysIn400Years;
  while (DaysInYears(year) < dayNumber) ++year;

  int day = static_cast<int>(dayNumber - DaysInYears(year - 1));
  if (day > DaysBeforeMonth(3) - FebruaryShortfall(year)) day += FebruaryShortfall(year);
  const int month = (100 * day + 3007) / 3057;
  const int second = static_cast<int>(seconds % kSecondsPerDay);
  return {static_cast<int>(year), month,      day - DaysBeforeMonth(month), second / 3600,
          second / 60 % 60,       second % 60};
}

}  // namespace airplay

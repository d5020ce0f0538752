/*
 * Converts day counts to dates and back through years that start in March, and answers leap-year,
 * month-length and weekday questions. Floor division lets negative days and years follow the same
 * path.
 */
#include "listing/civil_calendar.h"

namespace qlx::listing {

// Howard Hinnant's civil_from_days: 400-year eras of 146097 days, starting on 0000-03-01 so
// that the leap day ends each era-year.
CivilDate CivilFromDays(std::int64_t days) {
  // Day 0 gives z = 719468, era 4, doe 135080, yoe 369, doy 306 and mp 10, which is 1970-01-01.
  const std::int64_t z = days + 719468;
  const std::int64_t era = FloorDiv(z, 146097);
  const std::int64_t doe = z - era * 146097;                                       // [0, 146096]
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // [0, 399]
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);                // [0, 365]
  const std::int64_t mp = (5 * doy + 2) / 153;                                     // [0, 11]
  const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return {yoe + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// Howard Hinnant's days_from_civil, the inverse of CivilFromDays.
std::int64_t DaysFromCivil(std::int64_t year, int month, int day) {
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = FloorDiv(year, 400);
  const std::int64_t yoe = year - era * 400;
  // Counts months from March: May is 2, and (153 * 2 + 2) / 5 = 61 days, March and April, precede
  // it.
  const std::int64_t doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

bool IsLeapYear(std::int64_t year) {
  // So 2000 is a leap year and 1900 is not.
  return FloorMod(year, 4) == 0 && (FloorMod(year, 100) != 0 || FloorMod(year, 400) == 0);
}

int DaysInMonth(std::int64_t year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// 1970-01-01 was a Thursday.
int WeekDay(std::int64_t days) { return static_cast<int>(FloorMod(days + 4, 7)); }

}  // namespace qlx::listing

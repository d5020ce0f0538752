#include "listing/civil_calendar.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>

namespace qlx::listing {
namespace {

// Every day of more than four thousand years against the C library's own calendar: the date, its
// weekday, the way back to the day count, the length of each month and each February.
TEST(CivilCalendarTest, EveryDayMatchesGmtime) {
  constexpr std::int64_t kFirst = -800000;  // -0221-09-04
  constexpr std::int64_t kLast = 800000;    // 4160-04-29
  struct tm previous = {};
  for (std::int64_t days = kFirst; days <= kLast; ++days) {
    const time_t t = static_cast<time_t>(days * kSecondsPerDay);
    struct tm oracle = {};
    ASSERT_NE(gmtime_r(&t, &oracle), nullptr);
    const std::int64_t year = std::int64_t{oracle.tm_year} + 1900;
    const CivilDate date = CivilFromDays(days);
    ASSERT_TRUE(date.year == year && date.month == oracle.tm_mon + 1 && date.day == oracle.tm_mday)
        << "day " << days << ": " << date.year << "-" << date.month << "-" << date.day;
    ASSERT_EQ(DaysFromCivil(year, oracle.tm_mon + 1, oracle.tm_mday), days);
    ASSERT_EQ(WeekDay(days), oracle.tm_wday) << "day " << days;
    if (days > kFirst && oracle.tm_mday == 1) {
      // `previous` is the last day of the month before.
      const std::int64_t previous_year = std::int64_t{previous.tm_year} + 1900;
      ASSERT_EQ(DaysInMonth(previous_year, previous.tm_mon + 1), previous.tm_mday)
          << previous_year << "-" << previous.tm_mon + 1;
      if (previous.tm_mon == 1) {
        ASSERT_EQ(IsLeapYear(previous_year), previous.tm_mday == 29) << previous_year;
      }
    }
    previous = oracle;
  }
}

TEST(CivilCalendarTest, FarDaysAndYearsBeforeOne) {
  struct Case {
    const char* name;
    std::int64_t days;
    CivilDate date;
  };
  // The first and last days that a signed 64-bit count of seconds reaches, and the years around
  // year 0, whose leap years follow the same rule as any other.
  const Case cases[] = {
      {"first day of int64 seconds", -106751991167301, {-292277022657, 1, 27}},
      {"last day of int64 seconds", 106751991167300, {292277026596, 12, 4}},
      {"year 0 is a leap year", -719469, {0, 2, 29}},
      {"first day of year 0", -719528, {0, 1, 1}},
      {"last day of year -1", -719529, {-1, 12, 31}},
      {"year -4 is a leap year", -720930, {-4, 2, 29}},
      {"year -100 has no 29 February", -755993, {-100, 3, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CivilDate date = CivilFromDays(c.days);
    EXPECT_EQ(date.year, c.date.year);
    EXPECT_EQ(date.month, c.date.month);
    EXPECT_EQ(date.day, c.date.day);
    EXPECT_EQ(DaysFromCivil(c.date.year, c.date.month, c.date.day), c.days);
  }
  for (std::int64_t year : {std::int64_t{0}, std::int64_t{-4}, std::int64_t{-400}}) {
    EXPECT_TRUE(IsLeapYear(year)) << year;
  }
  for (std::int64_t year : {std::int64_t{-1}, std::int64_t{-100}, std::int64_t{-200}}) {
    EXPECT_FALSE(IsLeapYear(year)) << year;
  }
}

}  // namespace
}  // namespace qlx::listing

/*
 * Checks how a time in seconds since 1970 and a local offset become a calendar date, a date text
 * and a TDateTime. DecodeLocal gets the offset as an argument, while AppendDateText and
 * EntryTimeToDateTime read it from the ScopedLocalOffset alive at the call, so a test must give
 * both routes the same value. Expected results come from literal rows, from gmtime_r as an
 * independent reference, or, at the extremes, from DecodeLocal itself.
 */
#include "listing/local_time.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <limits>
#include <random>
#include <string>

#include "listing/civil_calendar.h"
#include "tests/listing/walk_support.h"
#include "tests/listing/zone_test_support.h"

namespace qlx::listing {
namespace {

using testing::ScopedLocalOffset;
using testing::Utc;

constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int32_t kInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kInt32Max = std::numeric_limits<std::int32_t>::max();

// A local calendar date and time of day.
struct LocalDateTime {
  // 64 bits wide because the largest time falls in year 292277026596, far beyond a 32-bit integer.
  std::int64_t year = 1970;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// `time` + `offset` taken apart by the two steps that the date text and EntryTimeToDateTime
// build on: the split into day and second, and the calendar date of that day.
LocalDateTime DecodeLocal(std::int64_t time, std::int32_t offset) {
  // The offset goes in beside the time instead of being added first, since the sum can overflow
  // near the ends of the 64-bit range.
  const DayAndSecond split = SplitSeconds(time, offset);
  const CivilDate date = CivilFromDays(split.days);
  // These divisions rely on a second of the day from 0 to 86399, also before 1970. Time -1 has to
  // split into day -1 and second 86399, which gives 23:59:59; a negative remainder would give
  // negative fields.
  return {date.year,        date.month, date.day, split.second / 3600, split.second % 3600 / 60,
          split.second % 60};
}

std::string DateText(std::int64_t time, std::int32_t offset) {
  // Must stay alive until AppendDateText returns, as that call has no offset parameter.
  ScopedLocalOffset local(offset);
  std::string text;
  AppendDateText(text, time);
  return text;
}

// The expected text from broken-down fields, with the year written as documented for years
// outside 0 to 9999: at least four digits, a "-" before negative years.
std::string ExpectedText(std::int64_t year, int month, int day, int hour, int minute) {
  // With two-digit fields the longest text is a sign, 20 year digits and 12 more characters, 33 in
  // all, so it fits with its terminator.
  char buffer[64];
  // Negating in unsigned arithmetic is defined even for the smallest 64-bit value, where negating
  // the signed number would overflow.
  const std::uint64_t magnitude =
      year < 0 ? 0 - static_cast<std::uint64_t>(year) : static_cast<std::uint64_t>(year);
  // The sign is printed apart from the number because the width in %04 would count it: year -1 has
  // to read "-0001", not "-001".
  std::snprintf(buffer, sizeof buffer, "%s%04" PRIu64 "-%02d-%02d %02d:%02d", year < 0 ? "-" : "",
                magnitude, month, day, hour, minute);
  return buffer;
}

TEST(LocalDateTimeTest, EdgesOfTheExactSpanAndBeyond) {
  struct Case {
    const char* name;
    std::int64_t time;
    std::int32_t offset;
    LocalDateTime expected;
    const char* text;
  };
  // Years are counted with a year 0, so the second before 0000-01-01 00:00:00 lies in year -1. In
  // the row for the largest time with offset 50400, 14 hours are added to 15:30:07 on 4 December,
  // giving 05:30:07 on the 5th.
  const Case cases[] = {
      {"epoch", 0, 0, {1970, 1, 1, 0, 0, 0}, "1970-01-01 00:00"},
      {"epoch, east of UTC", 0, 3600, {1970, 1, 1, 1, 0, 0}, "1970-01-01 01:00"},
      {"epoch, west of UTC", 0, -3600, {1969, 12, 31, 23, 0, 0}, "1969-12-31 23:00"},
      {"one second before the epoch", -1, 0, {1969, 12, 31, 23, 59, 59}, "1969-12-31 23:59"},
      {"one day before the epoch", -86400, 0, {1969, 12, 31, 0, 0, 0}, "1969-12-31 00:00"},
      {"one day and a second before", -86401, 0, {1969, 12, 30, 23, 59, 59}, "1969-12-30 23:59"},
      {"last second of 32 bits", 2147483647, 0, {2038, 1, 19, 3, 14, 7}, "2038-01-19 03:14"},
      {"one second later", 2147483648, 0, {2038, 1, 19, 3, 14, 8}, "2038-01-19 03:14"},
      {"first second below 32 bits",
       -2147483648LL - 1,
       0,
       {1901, 12, 13, 20, 45, 51},
       "1901-12-13 20:45"},
      {"summer time example",
       Utc(2020, 7, 1, 12),
       3600,
       {2020, 7, 1, 13, 0, 0},
       "2020-07-01 13:00"},
      {"seconds cut off",
       Utc(2014, 1, 22, 9, 5, 59),
       0,
       {2014, 1, 22, 9, 5, 59},
       "2014-01-22 09:05"},
      {"leap day 2000", Utc(2000, 2, 29, 12), 0, {2000, 2, 29, 12, 0, 0}, "2000-02-29 12:00"},
      {"no leap day in 2100",
       Utc(2100, 2, 28, 23, 59, 59) + 1,
       0,
       {2100, 3, 1, 0, 0, 0},
       "2100-03-01 00:00"},
      {"offset crosses into a leap day",
       Utc(2024, 2, 28, 20),
       14400,
       {2024, 2, 29, 0, 0, 0},
       "2024-02-29 00:00"},
      {"offset crosses the year",
       Utc(2023, 12, 31, 23, 30),
       1800,
       {2024, 1, 1, 0, 0, 0},
       "2024-01-01 00:00"},
      {"last second of 9999", 253402300799, 0, {9999, 12, 31, 23, 59, 59}, "9999-12-31 23:59"},
      {"year 10000", 253402300800, 0, {10000, 1, 1, 0, 0, 0}, "10000-01-01 00:00"},
      {"year 1", -62135596800, 0, {1, 1, 1, 0, 0, 0}, "0001-01-01 00:00"},
      {"year 0", -62167219200, 0, {0, 1, 1, 0, 0, 0}, "0000-01-01 00:00"},
      {"year -1", -62167219201, 0, {-1, 12, 31, 23, 59, 59}, "-0001-12-31 23:59"},
      {"largest time", kInt64Max, 0, {292277026596, 12, 4, 15, 30, 7}, "292277026596-12-04 15:30"},
      {"largest time, east of UTC",
       kInt64Max,
       50400,
       {292277026596, 12, 5, 5, 30, 7},
       "292277026596-12-05 05:30"},
      {"smallest time",
       kInt64Min,
       0,
       {-292277022657, 1, 27, 8, 29, 52},
       "-292277022657-01-27 08:29"},
      {"smallest time, west of UTC",
       kInt64Min,
       -50400,
       {-292277022657, 1, 26, 18, 29, 52},
       "-292277022657-01-26 18:29"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LocalDateTime got = DecodeLocal(c.time, c.offset);
    EXPECT_EQ(got.year, c.expected.year);
    EXPECT_EQ(got.month, c.expected.month);
    EXPECT_EQ(got.day, c.expected.day);
    EXPECT_EQ(got.hour, c.expected.hour);
    EXPECT_EQ(got.minute, c.expected.minute);
    // The date text carries no seconds, so this is the one check here that sees a wrong second.
    EXPECT_EQ(got.second, c.expected.second);
    EXPECT_EQ(DateText(c.time, c.offset), c.text);
  }
}

TEST(LocalDateTimeTest, EveryTimeAndOffsetGivesAValidDate) {
  const std::int64_t times[] = {kInt64Min, kInt64Min + 1, -1, 0, kInt64Max - 1, kInt64Max};
  // Combined with the times above, some sums leave the 64-bit range in both directions, for
  // example kInt64Max + kInt32Max.
  const std::int32_t offsets[] = {kInt32Min, -86400, -1, 0, 1, 86400, kInt32Max};
  for (std::int64_t time : times) {
    for (std::int32_t offset : offsets) {
      SCOPED_TRACE(std::to_string(time) + " + " + std::to_string(offset));
      const LocalDateTime got = DecodeLocal(time, offset);
      EXPECT_GE(got.month, 1);
      EXPECT_LE(got.month, 12);
      EXPECT_GE(got.day, 1);
      EXPECT_LE(got.day, 31);
      EXPECT_GE(got.hour, 0);
      EXPECT_LE(got.hour, 23);
      EXPECT_GE(got.minute, 0);
      EXPECT_LE(got.minute, 59);
      EXPECT_GE(got.second, 0);
      EXPECT_LE(got.second, 59);
      // The expected text is built from the decoded fields, so this proves that the two routes
      // agree, not that the date is right; the literal rows and the gmtime_r comparison cover
      // that.
      EXPECT_EQ(DateText(time, offset),
                ExpectedText(got.year, got.month, got.day, got.hour, got.minute));
      // The lambda limits the offset to this one conversion: the result is computed before `local`
      // is destroyed.
      const TDateTime value = [&] {
        ScopedLocalOffset local(offset);
        return EntryTimeToDateTime(time);
      }();
      EXPECT_TRUE(std::isfinite(value));
    }
  }
}

TEST(LocalDateTimeTest, MatchesGmtimeOverARandomSample) {
  // The fixed seed repeats the same sample on each run with the same standard library, so a
  // failure can be reproduced.
  std::mt19937_64 random(20240229);
  // About 3,169 years to either side of 1970, which keeps time + offset far from overflow and
  // includes years before 0.
  std::uniform_int_distribution<std::int64_t> times(-100000000000, 100000000000);
  std::uniform_int_distribution<std::int32_t> offsets(-50400, 50400);
  for (int i = 0; i < 200000; ++i) {
    const std::int64_t time = times(random);
    // Every fourth sample runs without an offset, so plain UTC is covered as well; a random draw
    // would almost never hit 0.
    const std::int32_t offset = i % 4 == 0 ? 0 : offsets(random);
    // gmtime_r applies no zone of its own, so feeding it the shifted time yields the local wall
    // clock.
    const time_t local = static_cast<time_t>(time + offset);
    struct tm oracle = {};
    ASSERT_NE(gmtime_r(&local, &oracle), nullptr);
    const LocalDateTime got = DecodeLocal(time, offset);
    // tm_year counts from 1900 and tm_mon from 0, hence the corrections here and below.
    const std::int64_t year = std::int64_t{oracle.tm_year} + 1900;
    ASSERT_TRUE(got.year == year && got.month == oracle.tm_mon + 1 && got.day == oracle.tm_mday &&
                got.hour == oracle.tm_hour && got.minute == oracle.tm_min &&
                got.second == oracle.tm_sec)
        << "time " << time << " offset " << offset << ": got " << got.year << "-" << got.month
        << "-" << got.day << " " << got.hour << ":" << got.minute << ":" << got.second;
    ASSERT_EQ(DateText(time, offset),
              ExpectedText(year, oracle.tm_mon + 1, oracle.tm_mday, oracle.tm_hour, oracle.tm_min))
        << "time " << time << " offset " << offset;
  }
}

TEST(DateTextTest, EveryMinuteOfADayAtItsFirstAndLastSecond) {
  // 20700 is 5 hours 45 minutes, an offset that moves the minutes as well as the hour.
  for (std::int32_t offset : {0, 3600, -18000, 20700, 50400, -43200}) {
    SCOPED_TRACE("offset " + std::to_string(offset));
    ScopedLocalOffset local(offset);
    // Local midnight that starts 29 February 2024.
    const std::int64_t midnight = Utc(2024, 2, 29) - offset;
    std::string text;
    for (int minute = 0; minute < 24 * 60; ++minute) {
      // Both seconds must give the same text; rounding instead of cutting would show second 59 as
      // the next minute.
      for (int second : {0, 59}) {
        const std::int64_t time = midnight + minute * 60 + second;
        const time_t shifted = static_cast<time_t>(time + offset);
        struct tm oracle = {};
        ASSERT_NE(gmtime_r(&shifted, &oracle), nullptr);
        // AppendDateText adds to what the string already holds, so the previous minute's text has
        // to go first.
        text.clear();
        AppendDateText(text, time);
        ASSERT_EQ(text, ExpectedText(oracle.tm_year + 1900, oracle.tm_mon + 1, oracle.tm_mday,
                                     oracle.tm_hour, oracle.tm_min))
            << "minute " << minute << " second " << second;
        // A literal check of the day, independent of gmtime_r: subtracting the offset from
        // midnight must keep all 1440 minutes on 29 February.
        ASSERT_EQ(text.substr(0, 11), "2024-02-29 ");
      }
    }
  }
}

TEST(DateTextTest, ConsecutiveEntriesNeverShowAStaleDay) {
  const std::int64_t noon = Utc(2024, 2, 29, 12);
  const std::int64_t era = std::int64_t{146097} * 86400;  // 400 years: same weekday and day.
  struct Case {
    const char* name;
    std::int32_t offset;
    std::int64_t time;
    const char* text;
  };
  // One sequence, run in order, so that each row follows the previous one's cached day.
  const Case sequence[] = {
      {"first", 0, noon, "2024-02-29 12:00"},
      {"same day", 0, noon + 3600, "2024-02-29 13:00"},
      {"next day", 0, noon + 86400, "2024-03-01 12:00"},
      {"back to the first day", 0, noon, "2024-02-29 12:00"},
      {"same instant, offset moves it to the next day", 43200, noon, "2024-03-01 00:00"},
      {"same instant, offset moves it to the day before", -43201, noon, "2024-02-28 23:59"},
      {"400 years later", -43201, noon + era, "2424-02-28 23:59"},
      {"400 years earlier", -43201, noon - era, "1624-02-28 23:59"},
      {"before the epoch, same month and day", 0, Utc(1924, 2, 29, 12), "1924-02-29 12:00"},
      {"last second of that day", 0, Utc(1924, 2, 29, 23, 59, 59), "1924-02-29 23:59"},
      {"first second of the next", 0, Utc(1924, 2, 29, 23, 59, 59) + 1, "1924-03-01 00:00"},
  };
  // Moving or inserting a row changes which cached day the next row meets. The offset -43201 takes
  // noon back 12 hours and one second, to 23:59:59 the day before, although the instant itself is
  // unchanged.
  for (const Case& c : sequence) {
    SCOPED_TRACE(c.name);
    ScopedLocalOffset local(c.offset);
    // The text in front must survive, since the date is appended to a line already begun.
    std::string text = "name\t";
    AppendDateText(text, c.time);
    EXPECT_EQ(text, std::string("name\t") + c.text);
  }
}

TEST(EntryTimeToDateTimeTest, DaysSince1899WithTheTimeOfDayAsFraction) {
  struct Case {
    const char* name;
    std::int32_t offset;
    std::int64_t time;
    TDateTime expected;
  };
  // Day 25569 is 1 January 1970, counted from 30 December 1899. Fractions are written as
  // milliseconds over 86400000: an hour west of the epoch is 23:00 on day 25568, so 82800000 /
  // 86400000 is added to that day. 2147483647 seconds are 24855 whole days plus 3:14:07.
  const Case cases[] = {
      {"epoch", 0, 0, 25569.0},
      {"noon on the epoch's day", 0, 43200, 25569.5},
      {"epoch, an hour east", 3600, 0, 25569.0 + 3600000 / 86400000.0},
      {"epoch, an hour west", -3600, 0, 25568.0 + 82800000 / 86400000.0},
      {"summer time example", 3600, Utc(2020, 7, 1, 12), 44013.0 + 46800000 / 86400000.0},
      {"one second before the epoch", 0, -1, 25568.0 + 86399000 / 86400000.0},
      {"last second of 32 bits", 0, 2147483647,
       (25569.0 + 24855) + (3 * 3600000 + 14 * 60000 + 7 * 1000) / 86400000.0},
      {"last local second of 32 bits", 3600, 2147483647 - 3600,
       (25569.0 + 24855) + (3 * 3600000 + 14 * 60000 + 7 * 1000) / 86400000.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedLocalOffset local(c.offset);
    // Compared without tolerance, so a change in the order of the floating-point steps can fail
    // here even if the time is the same to the millisecond.
    EXPECT_EQ(EntryTimeToDateTime(c.time), c.expected);
  }
}

}  // namespace
}  // namespace qlx::listing

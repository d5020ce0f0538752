// The proleptic Gregorian calendar on day counts since 1970-01-01, by integer arithmetic alone.
// Every function is valid for every day count that a signed 64-bit count of seconds can produce
// (|days| < 2^47).
#ifndef QLX_LISTING_CIVIL_CALENDAR_H_
#define QLX_LISTING_CIVIL_CALENDAR_H_

#include <cstdint>

namespace qlx::listing {

inline constexpr std::int64_t kSecondsPerDay = 86400;

/// `a` / `b` rounded towards minus infinity; `b` is not 0.
constexpr std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

/// The remainder of `FloorDiv`, with the sign of `b`.
constexpr std::int64_t FloorMod(std::int64_t a, std::int64_t b) { return a - FloorDiv(a, b) * b; }

/// A calendar date; the year before 1 is 0, the one before that -1.
struct CivilDate {
  std::int64_t year;
  int month;  ///< 1 to 12
  int day;    ///< 1 to 31
};

/// The date `days` days after 1970-01-01 (before it when negative).
CivilDate CivilFromDays(std::int64_t days);

/// Days from 1970-01-01 to the given date; the inverse of `CivilFromDays` for valid dates.
std::int64_t DaysFromCivil(std::int64_t year, int month, int day);

bool IsLeapYear(std::int64_t year);

/// 28 to 31; `month` is 1 to 12.
int DaysInMonth(std::int64_t year, int month);

/// The day of the week of the day `days` after 1970-01-01: 0 is Sunday, 6 Saturday.
int WeekDay(std::int64_t days);

/// A count of seconds split into whole days since 1970-01-01 and the second of that day.
struct DayAndSecond {
  std::int64_t days = 0;
  std::int32_t second = 0;  ///< 0 to 86399
};

/// `time` + `offset` (seconds since 1970-01-01 00:00:00 UTC plus seconds east of UTC) split by
/// floor division. Never overflows: near the ends of the 64-bit range the sum is taken wider, so
/// that INT64_MAX plus a positive offset still lands on a day. Inline because it runs once for
/// every listed date.
inline DayAndSecond SplitSeconds(std::int64_t time, std::int32_t offset) {
  // Every time a file system gives lies far inside this range, where 64 bits hold the sum and
  // the division need not go through the slow 128-bit routine.
  constexpr std::int64_t kPlainRange = std::int64_t{1} << 62;
  if (time > -kPlainRange && time < kPlainRange) {
    const std::int64_t local = time + offset;
    std::int64_t q = local / kSecondsPerDay;
    std::int64_t r = local % kSecondsPerDay;
    if (r < 0) {
      q -= 1;
      r += kSecondsPerDay;
    }
    return {q, static_cast<std::int32_t>(r)};
  }
  const __int128 local = static_cast<__int128>(time) + offset;
  __int128 q = local / kSecondsPerDay;
  __int128 r = local % kSecondsPerDay;
  if (r < 0) {
    q -= 1;
    r += kSecondsPerDay;
  }
  return {static_cast<std::int64_t>(q), static_cast<std::int32_t>(r)};
}

}  // namespace qlx::listing

#endif  // QLX_LISTING_CIVIL_CALENDAR_H_

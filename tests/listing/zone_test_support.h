// What the zone tests share: UTC instants from calendar fields, whole files, and the C library as
// an oracle for the offset in effect at one instant.
#ifndef QLX_TESTS_LISTING_ZONE_TEST_SUPPORT_H_
#define QLX_TESTS_LISTING_ZONE_TEST_SUPPORT_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>

#include "tests/support/zone_control.h"

namespace qlx::listing::testing {

/// Seconds since 1970 of a UTC date and time; timegm is independent of the code under test.
inline std::int64_t Utc(int year, int month, int day, int hour = 0, int minute = 0,
                        int second = 0) {
  struct tm fields = {};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  return static_cast<std::int64_t>(timegm(&fields));
}

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

/// The offset that the C library computes under the current TZ; an oracle for the offset in
/// effect at one instant only, never for the date conversion.
inline std::int32_t OracleOffset(std::int64_t instant) {
  const time_t t = static_cast<time_t>(instant);
  struct tm fields = {};
  if (localtime_r(&t, &fields) == nullptr) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(fields.tm_gmtoff);
}

/// Compares `offset_at` with the C library under TZ=`tz` from `from` to `to`, in steps of `step`
/// seconds (`late_step` after 2038, where zones follow their rule alone), and pins every change
/// of offset to the second to compare both sides of it.
inline ::testing::AssertionResult MatchesTheCLibrary(
    const std::function<std::int32_t(std::int64_t)>& offset_at, const std::string& tz,
    std::int64_t from, std::int64_t to, std::int64_t step, std::int64_t late_step) {
  qlx::testing::ScopedEnv zone("TZ", tz);
  auto differs = [&](std::int64_t t) { return offset_at(t) != OracleOffset(t); };
  auto failure = [&](std::int64_t t) {
    return ::testing::AssertionFailure()
           << "at " << t << ": " << offset_at(t) << " where the C library says " << OracleOffset(t);
  };
  std::int64_t previous = from;
  std::int32_t previous_offset = OracleOffset(previous);
  if (differs(previous)) return failure(previous);
  for (std::int64_t t = previous + step; t < to; t += step) {
    if (t > Utc(2038, 1, 1)) step = late_step;
    const std::int32_t offset = OracleOffset(t);
    if (differs(t)) return failure(t);
    if (offset != previous_offset) {
      std::int64_t low = previous;
      std::int64_t high = t;
      while (high - low > 1) {
        const std::int64_t mid = low + (high - low) / 2;
        (OracleOffset(mid) == previous_offset ? low : high) = mid;
      }
      if (differs(low)) return failure(low);
      if (differs(high)) return failure(high);
    }
    previous = t;
    previous_offset = offset;
  }
  return ::testing::AssertionSuccess();
}

}  // namespace qlx::listing::testing

#endif  // QLX_TESTS_LISTING_ZONE_TEST_SUPPORT_H_

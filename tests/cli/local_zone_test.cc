// Dates of quellix-list in zones other than UTC: the zone is read once at start-up from the
// system's zone data (never from TZ), and that one offset applies to every date listed.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/temp_tree.h"
#include "tests/support/zone_control.h"

namespace qlx::cli {
namespace {

using qlx::testing::ControlledZone;
using qlx::testing::DaylightSavingZone;
using qlx::testing::FixedOffsetZone;
using qlx::testing::MakeFile;
using qlx::testing::RunProgram;
using qlx::testing::SetModificationTime;
using qlx::testing::SortedLines;
using qlx::testing::TempDir;
using qlx::testing::TzifZone;

// Instants of the fixture files, seconds since 1970 UTC.
constexpr std::int64_t k2021Mar04At2230 = 1614897000;  // 2021-03-04 22:30:00 UTC
constexpr std::int64_t k2019Dec31At2000 = 1577822400;  // 2019-12-31 20:00:00 UTC
constexpr std::int64_t k2020Jul01At1200 = 1593604800;  // 2020-07-01 12:00:00 UTC
constexpr std::int64_t k2020Jan15At1200 = 1579089600;  // 2020-01-15 12:00:00 UTC
// The daylight-saving zone's changes: 2020-03-29 01:00 UTC into summer time, 2020-10-25 01:00
// UTC back.
constexpr std::int64_t kSummerStarts = 1585443600;
constexpr std::int64_t kSummerEnds = 1603587600;

TEST(QuellixListZone, DatesUseTheOffsetOfTheZoneAtStartUp) {
  struct Case {
    const char* name;
    TzifZone zone;
    std::vector<std::string> expected;  // sorted
  };
  const Case cases[] = {
      {"fixed 5:45 east",
       FixedOffsetZone(5 * 3600 + 45 * 60),
       {"march.txt\t2021-03-05 04:15", "new-year.txt\t2020-01-01 01:45",
        "summer.txt\t2020-07-01 17:45", "winter.txt\t2020-01-15 17:45"}},
      {"fixed 9:30 west",
       FixedOffsetZone(-(9 * 3600 + 30 * 60)),
       {"march.txt\t2021-03-04 13:00", "new-year.txt\t2019-12-31 10:30",
        "summer.txt\t2020-07-01 02:30", "winter.txt\t2020-01-15 02:30"}},
      // Started in standard time: a file from summer time still shows the standard offset.
      {"daylight saving, started in winter",
       DaylightSavingZone(3600, 7200, {kSummerStarts, kSummerEnds}),
       {"march.txt\t2021-03-04 23:30", "new-year.txt\t2019-12-31 21:00",
        "summer.txt\t2020-07-01 13:00", "winter.txt\t2020-01-15 13:00"}},
      // Started in summer time: a file from winter shows the summer offset.
      {"daylight saving, started in summer",
       DaylightSavingZone(3600, 7200, {kSummerStarts}),
       {"march.txt\t2021-03-05 00:30", "new-year.txt\t2019-12-31 22:00",
        "summer.txt\t2020-07-01 14:00", "winter.txt\t2020-01-15 14:00"}},
  };
  TempDir tree;
  const struct {
    const char* name;
    std::int64_t time;
  } files[] = {{"march.txt", k2021Mar04At2230},
               {"new-year.txt", k2019Dec31At2000},
               {"summer.txt", k2020Jul01At1200},
               {"winter.txt", k2020Jan15At1200}};
  for (const auto& file : files) {
    MakeFile(tree / file.name, "x");
    SetModificationTime(tree / file.name, file.time);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Throws, failing the test, where the system's zone lies outside any zone folder.
    ControlledZone zone(c.zone);
    const testing::ProgramResult result = RunProgram(
        {QLX_LIST_BINARY, "--show=files", "--date", "--", tree.path()}, zone.Environment());
    EXPECT_EQ(0, result.status) << result.err;
    EXPECT_EQ(c.expected, SortedLines(result.out));
  }
}

}  // namespace
}  // namespace qlx::cli

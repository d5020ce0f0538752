#include "listing/local_time.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <limits>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/listing/walk_support.h"
#include "tests/support/temp_tree.h"
#include "tests/support/tzif_writer.h"
#include "tests/support/zone_control.h"

extern char** environ;

namespace qlx::listing {
namespace {

using qlx::testing::MakeFile;
using qlx::testing::MakeFolder;
using qlx::testing::MakeLink;
using qlx::testing::TempDir;
using qlx::testing::TzifHeader;
using qlx::testing::TzifTransition;
using qlx::testing::TzifType;
using qlx::testing::TzifZone;
using qlx::testing::WriteTzif;
using testing::ScopedLocalOffset;

constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int32_t kInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kInt32Max = std::numeric_limits<std::int32_t>::max();

// Seconds since 1970 of a UTC date and time; timegm is independent of the code under test.
std::int64_t Utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  struct tm fields = {};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  return static_cast<std::int64_t>(timegm(&fields));
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// The offset that the C library computes under the current TZ; an oracle for the offset in
// effect at one instant only, never for the date conversion.
std::int32_t OracleOffset(std::int64_t instant) {
  const time_t t = static_cast<time_t>(instant);
  struct tm fields = {};
  if (localtime_r(&t, &fields) == nullptr) return kInt32Min;
  return static_cast<std::int32_t>(fields.tm_gmtoff);
}

// Compares ZoneOffsetAt on `data` with the C library under TZ=`tz` from `from` to `to`, in steps
// of `step` seconds (`late_step` after 2038, where zones follow their rule alone), and pins
// every change of offset to the second to compare both sides of it.
::testing::AssertionResult MatchesTheCLibrary(const std::string& data, const std::string& tz,
                                              std::int64_t from, std::int64_t to, std::int64_t step,
                                              std::int64_t late_step) {
  qlx::testing::ScopedEnv zone("TZ", tz);
  auto differs = [&](std::int64_t t) { return ZoneOffsetAt(data, t) != OracleOffset(t); };
  auto failure = [&](std::int64_t t) {
    return ::testing::AssertionFailure() << "at " << t << ": " << ZoneOffsetAt(data, t)
                                         << " where the C library says " << OracleOffset(t);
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

// Runs zic on `source` with the given -b option, writing the zones under `out_dir`. Returns what
// went wrong, empty on success. zic is looked up on PATH and then in the system folders, since
// /usr/sbin is often not on an ordinary user's PATH.
std::string RunZic(const std::string& bloat, const std::string& out_dir,
                   const std::string& source) {
  std::vector<std::string> args = {"zic", "-b", bloat, "-d", out_dir, source};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int error = posix_spawnp(&pid, "zic", nullptr, nullptr, argv.data(), environ);
  for (const char* path : {"/usr/sbin/zic", "/usr/bin/zic", "/sbin/zic"}) {
    if (error != ENOENT) break;
    error = posix_spawn(&pid, path, nullptr, nullptr, argv.data(), environ);
  }
  if (error != 0) return std::string("cannot start zic: ") + std::strerror(error);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return "waitpid failed";
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "zic failed on " + source;
  return "";
}

// Zone sources compiled twice by zic: fully expanded ("fat") and with the far-future transitions
// left to the footer's rule ("slim").
class CompiledZones {
 public:
  explicit CompiledZones(const std::string& source_text) {
    const std::string source = dir_ / "zones.txt";
    MakeFile(source, source_text);
    for (const char* bloat : {"fat", "slim"}) {
      std::string error = RunZic(bloat, dir_ / bloat, source);
      if (!error.empty()) errors_ += error + "\n";
    }
  }
  /// Empty when both compilations worked.
  const std::string& errors() const { return errors_; }
  std::string Read(const std::string& bloat, const std::string& zone) const {
    return ReadAll(dir_ / (bloat + "/" + zone));
  }

 private:
  TempDir dir_;
  std::string errors_;
};

// A Europe-like zone (with LMT before its first transition), a southern-hemisphere one whose
// slim file has no DST transition at all, a fixed quarter-hour offset, and a North American one
// with a half-hour standard offset.
constexpr const char* kZoneSource = R"(
Rule EU 1981 max - Mar lastSun 1:00u 1:00 S
Rule EU 1981 1995 - Sep lastSun 1:00u 0 -
Rule EU 1996 max - Oct lastSun 1:00u 0 -
Zone Test/Euro 0:53:28 - LMT 1893 Apr
  1:00 - CET 1981
  1:00 EU CE%sT
Rule AN 2008 max - Apr Sun>=1 2:00s 0 S
Rule AN 2008 max - Oct Sun>=1 2:00s 1:00 D
Zone Test/South 10:00 - AEST 2008
  10:00 AN AE%sT
Zone Test/Quarter 5:45 - +0545
Rule CA 2007 max - Mar Sun>=8 0:01 1:00 D
Rule CA 2007 max - Nov Sun>=1 0:01 0 S
Zone Test/Newfoundland -3:30 - NST 2007
  -3:30 CA N%sT
)";

TEST(ZoneOffsetAtTest, SlimAndFatFilesAgreeAfterTheirLastTransition) {
  CompiledZones zones(kZoneSource);
  ASSERT_EQ(zones.errors(), "");
  struct Case {
    const char* zone;
    std::int64_t instant;
    std::int32_t expected;
  };
  const Case cases[] = {
      {"Test/Euro", Utc(2030, 1, 15, 12), 3600},
      {"Test/Euro", Utc(2030, 7, 15, 12), 7200},
      {"Test/Euro", Utc(2030, 3, 31, 0, 59, 59), 3600},  // Last Sunday of March, 01:00 UTC.
      {"Test/Euro", Utc(2030, 3, 31, 1), 7200},
      {"Test/Euro", Utc(2030, 10, 27, 0, 59, 59), 7200},
      {"Test/Euro", Utc(2030, 10, 27, 1), 3600},
      {"Test/Euro", Utc(2100, 1, 15), 3600},
      {"Test/Euro", Utc(2100, 7, 15), 7200},
      {"Test/South", Utc(2030, 1, 15), 39600},
      {"Test/South", Utc(2030, 7, 15), 36000},
      {"Test/South", Utc(2100, 1, 15), 39600},
      {"Test/South", Utc(2100, 7, 15), 36000},
      {"Test/Quarter", Utc(2030, 1, 15), 20700},
      {"Test/Quarter", Utc(2100, 7, 15), 20700},
      {"Test/Newfoundland", Utc(2030, 1, 15), -12600},
      {"Test/Newfoundland", Utc(2030, 7, 15), -9000},
      {"Test/Newfoundland", Utc(2100, 1, 15), -12600},
      {"Test/Newfoundland", Utc(2100, 7, 15), -9000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " at " + std::to_string(c.instant));
    EXPECT_EQ(ZoneOffsetAt(zones.Read("fat", c.zone), c.instant), c.expected);
    EXPECT_EQ(ZoneOffsetAt(zones.Read("slim", c.zone), c.instant), c.expected);
  }
  // Hour by hour through years where the fat file still lists transitions and the slim one
  // relies on its rule alone, and through years where both rely on the rule.
  for (const char* zone : {"Test/Euro", "Test/South", "Test/Quarter", "Test/Newfoundland"}) {
    SCOPED_TRACE(zone);
    const std::string fat = zones.Read("fat", zone);
    const std::string slim = zones.Read("slim", zone);
    for (int year : {2025, 2030, 2037, 2038, 2099}) {
      for (std::int64_t t = Utc(year, 1, 1); t < Utc(year + 1, 1, 1); t += 3600) {
        ASSERT_EQ(ZoneOffsetAt(slim, t), ZoneOffsetAt(fat, t)) << "at " << t;
      }
    }
  }
}

TEST(ZoneOffsetAtTest, UsesTheFirstStandardTypeBeforeAnyTransition) {
  const TzifType dst{7200, true, "DST"};
  const TzifType std_a{3600, false, "STA"};
  const TzifType std_b{0, false, "STB"};
  struct Case {
    const char* name;
    TzifZone zone;
    std::int64_t instant;
    std::int32_t expected;
  };
  const Case cases[] = {
      {"DST type first, before the first transition",
       {'2', {dst, std_a, std_b}, {{1000, 0}}, ""},
       999,
       3600},
      {"DST type first, at the first transition",
       {'2', {dst, std_a, std_b}, {{1000, 0}}, ""},
       1000,
       7200},
      {"all types DST: the first one",
       {'2', {dst, {10800, true, "DDD"}}, {{1000, 1}}, ""},
       0,
       7200},
      {"no transitions", {'2', {dst, {-18000, false, "EST"}}, {}, ""}, Utc(2020, 1, 1), -18000},
      {"no transitions, footer with DST",
       {'3', {{-18000, false, "EST"}}, {}, "EST5EDT,M3.2.0,M11.1.0"},
       Utc(2030, 7, 1),
       -18000},
      {"version 1, far past", {'\0', {dst, std_a}, {{1000, 0}}, ""}, kInt64Min, 3600},
      {"version 1, far future", {'\0', {std_a, dst}, {{1000, 1}}, ""}, kInt64Max, 7200},
      {"transition at the 64-bit minimum",
       {'2', {std_a, dst}, {{kInt64Min, 1}}, ""},
       kInt64Min,
       7200},
      {"transition beyond 32 bits",
       {'2', {std_a, dst}, {{Utc(2200, 1, 1), 1}}, ""},
       Utc(2200, 1, 1),
       7200},
      {"just before a transition beyond 32 bits",
       {'2', {std_a, dst}, {{Utc(2200, 1, 1), 1}}, ""},
       Utc(2200, 1, 1) - 1,
       3600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ZoneOffsetAt(WriteTzif(c.zone), c.instant), c.expected);
  }

  CompiledZones zones(kZoneSource);
  ASSERT_EQ(zones.errors(), "");
  for (const char* bloat : {"fat", "slim"}) {
    SCOPED_TRACE(bloat);
    EXPECT_EQ(ZoneOffsetAt(zones.Read(bloat, "Test/Euro"), Utc(1850, 1, 1)), 3208);
    EXPECT_EQ(ZoneOffsetAt(zones.Read(bloat, "Test/Euro"), Utc(1970, 1, 1)), 3600);
    EXPECT_EQ(ZoneOffsetAt(zones.Read(bloat, "Test/Quarter"), Utc(1850, 1, 1)), 20700);
  }
}

TEST(ZoneOffsetAtTest, ShortOrDamagedDataGivesABestEffortAnswer) {
  const TzifZone sound{'2', {{3600, false, "AAA"}, {7200, true, "BBB"}}, {{1000, 1}}, ""};
  const std::string whole = WriteTzif(sound);
  const std::size_t first_block_size = WriteTzif({'\0', sound.types, sound.transitions, ""}).size();
  std::string bad_second_magic = whole;
  bad_second_magic[first_block_size] = 'X';
  std::string unterminated_footer = WriteTzif({'2', {{12345, false, "CCC"}}, {{0, 0}}, "<+05>-5"});
  unterminated_footer.pop_back();

  struct Case {
    const char* name;
    std::string data;
    std::int64_t instant;
    std::int32_t expected;
  };
  const Case cases[] = {
      {"empty", "", 2000, 0},
      {"one byte short of a header", whole.substr(0, 43), 2000, 0},
      {"not TZif", std::string(200, 'x'), 2000, 0},
      {"header alone, counts promise data", TzifHeader('2', 0, 0, 0, 5, 1, 4), 2000, 0},
      {"every count at its maximum",
       TzifHeader('2', 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF) +
           std::string(100, '\xff'),
       2000, 0},
      {"no types", TzifHeader('\0', 0, 0, 0, 0, 0, 0), 2000, 0},
      {"second block cut short", whole.substr(0, first_block_size + 50), 2000, 7200},
      {"second header damaged", bad_second_magic, 2000, 7200},
      {"second block cut short, before the transition", whole.substr(0, first_block_size + 50), 999,
       3600},
      {"type index out of range", WriteTzif({'2', {{3600, false, "AAA"}}, {{1000, 9}}, ""}), 2000,
       3600},
      {"footer without its closing newline", unterminated_footer, Utc(2030, 1, 1), 12345},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ZoneOffsetAt(c.data, c.instant), c.expected);
  }
}

TEST(ZoneOffsetAtTest, EveryTruncationOfARealFileGivesOneOfItsOffsetsOrZero) {
  CompiledZones zones(kZoneSource);
  ASSERT_EQ(zones.errors(), "");
  const std::set<std::int32_t> allowed = {0, 3208, 3600, 7200};
  for (const char* bloat : {"fat", "slim"}) {
    const std::string data = zones.Read(bloat, "Test/Euro");
    ASSERT_GT(data.size(), 44u);
    for (std::size_t size = 0; size <= data.size(); ++size) {
      // A fresh copy of exactly `size` bytes, so that a read past its end is a real overrun.
      const std::string prefix = data.substr(0, size);
      for (std::int64_t instant : {kInt64Min, Utc(1900, 1, 1), Utc(1990, 7, 1), Utc(2030, 7, 1),
                                   Utc(2100, 1, 1), kInt64Max}) {
        const std::int32_t offset = ZoneOffsetAt(prefix, instant);
        ASSERT_TRUE(allowed.count(offset))
            << bloat << " cut at " << size << " bytes gives " << offset << " at " << instant;
      }
    }
  }
}

// A file whose single transition lies before every instant checked, so that the footer decides.
std::string FileWithFooter(const std::string& footer) {
  return WriteTzif({'3', {{12345, false, "AAA"}}, {{-2000000000, 0}}, footer});
}

TEST(ZoneRuleTest, FooterRulesMatchTheCLibrary) {
  const char* const rules[] = {
      "CET-1CEST,M3.5.0,M10.5.0/3",
      "EST5EDT,M3.2.0,M11.1.0",
      "AEST-10AEDT,M10.1.0,M4.1.0/3",
      "NZST-12NZDT,M9.5.0,M4.1.0/3",
      "<+0330>-3:30",
      "<+0545>-5:45",
      "<-10>10",
      "NST3:30NDT,M3.2.0,M11.1.0",
      "LHST-10:30LHDT-11,M10.1.0,M4.1.0",
      "<+1245>-12:45<+1345>,M9.5.0/2:45,M4.1.0/3:45",
      "EST5EDT4,M3.2.0/2:00:00,M11.1.0/2:00:00",
      "IST-1GMT0,M10.5.0,M3.5.0/1",
      "<-0230>2:30<-0130>,M3.2.0/0:01:30,M11.1.0/23:59:59",
      "<-03>3<-02>,M3.5.0/-2,M10.5.0/-1",
      "IST-2IDT,M3.4.4/26,M10.5.0",
      "<+00>0<+02>-2,M3.5.0/1,M10.5.0/3",
      "XST3XDT,J60/2,J300/2",
      "XST-3XDT,59/2,300/2",
      "XST0XDT,J1/0,J365/0",
      "XST+4XDT+3,M2.5.0,M12.5.6/18",
  };
  for (const char* rule : rules) {
    SCOPED_TRACE(rule);
    const std::string data = FileWithFooter(rule);
    const std::int64_t step = 5 * 86400 + 1234;
    EXPECT_TRUE(MatchesTheCLibrary(data, rule, Utc(1971, 1, 1), Utc(2110, 1, 1), step, step));
  }
}

TEST(ZoneRuleTest, FooterRulesAtTheirEdges) {
  struct Case {
    const char* name;
    const char* rule;
    std::int64_t instant;
    std::int32_t expected;
  };
  const Case cases[] = {
      // Daylight time all year: the end on 31 December at 25:00 meets the next year's start.
      {"all-year DST, new year", "<+00>0<+01>,0/0,J365/25", Utc(2030, 1, 1), 3600},
      {"all-year DST, new year's eve", "<+00>0<+01>,0/0,J365/25", Utc(2030, 12, 31, 23, 59, 59),
       3600},
      {"all-year DST, mid-year", "<+00>0<+01>,0/0,J365/25", Utc(2031, 6, 1), 3600},
      {"zero-based day 59 is 29 February in a leap year", "XST0XDT,59/0,60/0", Utc(2024, 2, 29, 12),
       3600},
      {"zero-based day 60 is 1 March in a leap year", "XST0XDT,59/0,60/0", Utc(2024, 3, 1, 12), 0},
      {"zero-based day 59 is 1 March otherwise", "XST0XDT,59/0,60/0", Utc(2023, 3, 1, 12), 3600},
      {"J60 is 1 March even in a leap year", "XST0XDT,J60/0,J61/0", Utc(2024, 3, 1, 12), 3600},
      {"J60 skips 29 February", "XST0XDT,J60/0,J61/0", Utc(2024, 2, 29, 12), 0},
      {"167 hours after the start day", "XST0XDT,M3.1.0/167,M11.1.0", Utc(2030, 3, 3, 12), 0},
      {"167 hours after the start day, passed", "XST0XDT,M3.1.0/167,M11.1.0", Utc(2030, 3, 9, 23),
       3600},
      {"-167 hours before the end day", "XST0XDT,M3.1.0,M11.1.0/-167", Utc(2030, 10, 27, 12), 0},
      {"-167 hours before the end day, not yet", "XST0XDT,M3.1.0,M11.1.0/-167",
       Utc(2030, 10, 26, 12), 3600},
      // The C library picks the rule's changes by the instant's UTC year; this end falls on
      // 31 December local time but 1 January UTC, so the year before must be looked at too.
      {"end in the old local year, new UTC year", "XST+4XDT+3,M2.5.0,M12.5.6/22",
       Utc(2034, 1, 1, 0, 59, 59), -10800},
      {"end in the old local year, passed", "XST+4XDT+3,M2.5.0,M12.5.6/22", Utc(2034, 1, 1, 1),
       -14400},
      {"far future year", "CET-1CEST,M3.5.0,M10.5.0/3", Utc(9999, 7, 1), 7200},
      {"the last representable instant", "CET-1CEST,M3.5.0,M10.5.0/3", kInt64Max, 3600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ZoneOffsetAt(FileWithFooter(c.rule), c.instant), c.expected);
  }
}

TEST(ZoneRuleTest, UnreadableFooterFallsBackToTheLastTransition) {
  const char* const footers[] = {
      "",
      "CET",
      "CET-1CEST",  // Daylight time without the dates of its changes.
      "CET-1CEST,M3.5.0",
      "CET-1CEST,M3.5.0,",
      "EST5EDT,M13.1.0,M11.1.0",
      "EST5EDT,M3.6.0,M11.1.0",
      "EST5EDT,M3.2.7,M11.1.0",
      "EST5EDT,M3.2.0/168,M11.1.0",
      "EST5EDT,J0,J365",
      "EST5EDT,0,366",
      "EST25",
      "EST5:60",
      "ES5",
      "<EST5",
      "<+05>-5 ",
      "EST5EDT,M3.2.0,M11.1.0,",
      "EST5EDT,M3.2.0,M11.1.0x",
  };
  const TzifZone zone{'3', {{3600, false, "AAA"}, {12345, false, "BBB"}}, {{0, 0}, {1000, 1}}, ""};
  for (const char* footer : footers) {
    SCOPED_TRACE(std::string("\"") + footer + "\"");
    TzifZone with_footer = zone;
    with_footer.footer = footer;
    EXPECT_EQ(ZoneOffsetAt(WriteTzif(with_footer), Utc(2030, 7, 1)), 12345);
  }
  TzifZone readable = zone;
  readable.footer = "<+05>-5";
  EXPECT_EQ(ZoneOffsetAt(WriteTzif(readable), Utc(2030, 7, 1)), 18000);
  EXPECT_EQ(ZoneOffsetAt(WriteTzif(readable), 1000), 12345);
}

TEST(ZoneOffsetAtTest, MatchesTheCLibraryForSystemZones) {
  const char* const zone_names[] = {
      "Europe/Berlin",     "America/New_York",    "Australia/Sydney", "Asia/Kathmandu",
      "America/St_Johns",  "Pacific/Chatham",     "Europe/Dublin",    "Africa/Casablanca",
      "America/Sao_Paulo", "Asia/Tehran",         "America/Nuuk",     "Asia/Jerusalem",
      "Antarctica/Troll",  "Australia/Lord_Howe", "Pacific/Apia",     "America/Santiago",
  };
  for (const char* name : zone_names) {
    SCOPED_TRACE(name);
    const std::string path = std::string("/usr/share/zoneinfo/") + name;
    const std::string data = ReadAll(path);
    ASSERT_GE(data.size(), 44u) << path << " is missing: install the system's zone data";
    EXPECT_TRUE(MatchesTheCLibrary(data, ":" + path, Utc(1970, 1, 1), Utc(2120, 1, 1),
                                   10 * 86400 + 3607, 29 * 86400 + 7));
  }
}

// ---------------------------------------------------------------------------------------------
// Where the zone data is found.

std::string FixedZone(std::int32_t offset) {
  return WriteTzif({'2', {{offset, false, "FIX"}}, {}, ""});
}

TEST(LocalZoneSourcesTest, FollowsTheLookupOrder) {
  enum class Localtime { kNone, kFile, kLinkToNamed, kDangling };
  enum class Folder { kTemp, kTempWithSlash, kUnset };
  enum class Tzdir { kUnset, kEmpty, kTemp, kTempWithSlash };
  const std::string long_zone(250, 'L');
  struct Case {
    const char* name;
    std::optional<std::string> timezone;  // The timezone file's content; nullopt: no file.
    Localtime localtime;
    bool fallback;
    Folder folder;
    Tzdir tzdir;
    std::int32_t expected;
  };
  const Case cases[] = {
      {"zone named with a line feed", "Test/Named\n", Localtime::kFile, true, Folder::kTemp,
       Tzdir::kUnset, 1000},
      {"zone named without a line feed", "Test/Named", Localtime::kFile, true, Folder::kTemp,
       Tzdir::kUnset, 1000},
      {"text after the first line feed ignored", "Test/Named\nTest/Other\n", Localtime::kFile, true,
       Folder::kTemp, Tzdir::kUnset, 1000},
      {"zone folder ending in a slash", "Test/Named\n", Localtime::kNone, false,
       Folder::kTempWithSlash, Tzdir::kUnset, 1000},
      {"named zone missing: nothing else tried", "Test/Missing\n", Localtime::kFile, true,
       Folder::kTemp, Tzdir::kUnset, 0},
      {"leading space kept", " Test/Named\n", Localtime::kFile, true, Folder::kTemp, Tzdir::kUnset,
       0},
      {"trailing space kept", "Test/Named \n", Localtime::kFile, true, Folder::kTemp, Tzdir::kUnset,
       0},
      {"carriage return kept", "Test/Named\r\n", Localtime::kFile, true, Folder::kTemp,
       Tzdir::kUnset, 0},
      {"only the first 255 bytes", "Test/" + long_zone + "-beyond-the-limit", Localtime::kFile,
       true, Folder::kTemp, Tzdir::kUnset, 7000},
      {"line feed beyond 255 bytes", "Test/Named" + std::string(300, ' ') + "\n", Localtime::kFile,
       true, Folder::kTemp, Tzdir::kUnset, 0},
      {"empty timezone file: localtime in the zone folder", "", Localtime::kFile, true,
       Folder::kTemp, Tzdir::kUnset, 2000},
      {"absolute zone name", "/ABSOLUTE\n", Localtime::kFile, true, Folder::kTemp, Tzdir::kUnset,
       8000},
      {"no timezone file: localtime file", std::nullopt, Localtime::kFile, true, Folder::kTemp,
       Tzdir::kUnset, 3000},
      {"localtime file is a link", std::nullopt, Localtime::kLinkToNamed, true, Folder::kTemp,
       Tzdir::kUnset, 1000},
      {"dangling localtime link: fallback", std::nullopt, Localtime::kDangling, true, Folder::kTemp,
       Tzdir::kUnset, 4000},
      {"no localtime file: fallback", std::nullopt, Localtime::kNone, true, Folder::kTemp,
       Tzdir::kUnset, 4000},
      {"nothing: localtime in the zone folder", std::nullopt, Localtime::kNone, false,
       Folder::kTemp, Tzdir::kUnset, 2000},
      {"zone folder wins over TZDIR", "Test/Named\n", Localtime::kNone, false, Folder::kTemp,
       Tzdir::kTemp, 1000},
      {"TZDIR when no zone folder is given", "Test/Named\n", Localtime::kNone, false,
       Folder::kUnset, Tzdir::kTemp, 6000},
      {"TZDIR ending in a slash", "Test/Named\n", Localtime::kNone, false, Folder::kUnset,
       Tzdir::kTempWithSlash, 6000},
      {"nothing: localtime in TZDIR", std::nullopt, Localtime::kNone, false, Folder::kUnset,
       Tzdir::kTemp, 5000},
      {"TZDIR unset: system zone folder", "Asia/Kathmandu\n", Localtime::kNone, false,
       Folder::kUnset, Tzdir::kUnset, 20700},
      {"TZDIR empty: system zone folder", "Asia/Kathmandu\n", Localtime::kNone, false,
       Folder::kUnset, Tzdir::kEmpty, 20700},
      {"zone file shorter than a header", "Test/Short\n", Localtime::kFile, true, Folder::kTemp,
       Tzdir::kUnset, 0},
      {"zone file is a folder", "Test\n", Localtime::kFile, true, Folder::kTemp, Tzdir::kUnset, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    MakeFolder(dir / "zones");
    MakeFolder(dir / "zones/Test");
    MakeFile(dir / "zones/Test/Named", FixedZone(1000));
    MakeFile(dir / "zones/localtime", FixedZone(2000));
    MakeFile(dir / ("zones/Test/" + long_zone), FixedZone(7000));
    MakeFile(dir / "zones/Test/Short", FixedZone(9000).substr(0, 43));
    MakeFolder(dir / "tzdir");
    MakeFolder(dir / "tzdir/Test");
    MakeFile(dir / "tzdir/Test/Named", FixedZone(6000));
    MakeFile(dir / "tzdir/localtime", FixedZone(5000));
    MakeFolder(dir / "etc");
    MakeFolder(dir / "lib");
    if (c.timezone) MakeFile(dir / "etc/timezone", *c.timezone);
    switch (c.localtime) {
      case Localtime::kNone:
        break;
      case Localtime::kFile:
        MakeFile(dir / "etc/localtime", FixedZone(3000));
        break;
      case Localtime::kLinkToNamed:
        MakeLink(dir / "zones/Test/Named", dir / "etc/localtime");
        break;
      case Localtime::kDangling:
        MakeLink(dir / "nowhere", dir / "etc/localtime");
        break;
    }
    if (c.fallback) MakeFile(dir / "lib/localtime", FixedZone(4000));

    ZoneSources sources;
    sources.timezone_file = dir / "etc/timezone";
    sources.localtime_file = dir / "etc/localtime";
    sources.fallback_localtime_file = dir / "lib/localtime";
    switch (c.folder) {
      case Folder::kTemp:
        sources.zone_folder = dir / "zones";
        break;
      case Folder::kTempWithSlash:
        sources.zone_folder = dir / "zones/";
        break;
      case Folder::kUnset:
        sources.zone_folder = "";
        break;
    }
    std::optional<std::string> tzdir;
    switch (c.tzdir) {
      case Tzdir::kUnset:
        break;
      case Tzdir::kEmpty:
        tzdir = "";
        break;
      case Tzdir::kTemp:
        tzdir = dir / "tzdir";
        break;
      case Tzdir::kTempWithSlash:
        tzdir = dir / "tzdir/";
        break;
    }
    // The absolute name must point into this case's folder, so it is written here.
    if (c.timezone && *c.timezone == "/ABSOLUTE\n") {
      MakeFile(dir / "absolute", FixedZone(8000));
      MakeFile(dir / "etc/timezone.abs", (dir / "absolute") + "\n");
      sources.timezone_file = dir / "etc/timezone.abs";
    }
    qlx::testing::ScopedEnv tzdir_env("TZDIR", tzdir);
    // TZ names yet another zone: any answer of -39600 would mean it was consulted.
    qlx::testing::ScopedEnv tz_env("TZ", "<-11>11");
    errno = 0;
    EXPECT_EQ(ReadLocalOffset(sources, Utc(2024, 1, 1)), c.expected);
    EXPECT_EQ(errno, 0);
  }
}

// ---------------------------------------------------------------------------------------------
// Date conversion.

std::string DateText(std::int64_t time, std::int32_t offset) {
  ScopedLocalOffset local(offset);
  std::string text;
  AppendDateText(text, time);
  return text;
}

// The expected text from broken-down fields, with the year written as documented for years
// outside 0 to 9999: at least four digits, a "-" before negative years.
std::string ExpectedText(std::int64_t year, int month, int day, int hour, int minute) {
  char buffer[64];
  const std::uint64_t magnitude =
      year < 0 ? 0 - static_cast<std::uint64_t>(year) : static_cast<std::uint64_t>(year);
  std::snprintf(buffer, sizeof buffer, "%s%04" PRIu64 "-%02d-%02d %02d:%02d", year < 0 ? "-" : "",
                magnitude, month, day, hour, minute);
  return buffer;
}

TEST(DecodeEntryTimeTest, EdgesOfTheExactSpanAndBeyond) {
  struct Case {
    const char* name;
    std::int64_t time;
    std::int32_t offset;
    LocalDateTime expected;
    const char* text;
  };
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
    const LocalDateTime got = DecodeEntryTime(c.time, c.offset);
    EXPECT_EQ(got.year, c.expected.year);
    EXPECT_EQ(got.month, c.expected.month);
    EXPECT_EQ(got.day, c.expected.day);
    EXPECT_EQ(got.hour, c.expected.hour);
    EXPECT_EQ(got.minute, c.expected.minute);
    EXPECT_EQ(got.second, c.expected.second);
    EXPECT_EQ(DateText(c.time, c.offset), c.text);
  }
}

TEST(DecodeEntryTimeTest, EveryTimeAndOffsetGivesAValidDate) {
  const std::int64_t times[] = {kInt64Min, kInt64Min + 1, -1, 0, kInt64Max - 1, kInt64Max};
  const std::int32_t offsets[] = {kInt32Min, -86400, -1, 0, 1, 86400, kInt32Max};
  for (std::int64_t time : times) {
    for (std::int32_t offset : offsets) {
      SCOPED_TRACE(std::to_string(time) + " + " + std::to_string(offset));
      const LocalDateTime got = DecodeEntryTime(time, offset);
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
      EXPECT_EQ(DateText(time, offset),
                ExpectedText(got.year, got.month, got.day, got.hour, got.minute));
      const TDateTime value = [&] {
        ScopedLocalOffset local(offset);
        return EntryTimeToDateTime(time);
      }();
      EXPECT_TRUE(std::isfinite(value));
    }
  }
}

TEST(DecodeEntryTimeTest, MatchesGmtimeOverARandomSample) {
  std::mt19937_64 random(20240229);
  std::uniform_int_distribution<std::int64_t> times(-100000000000, 100000000000);
  std::uniform_int_distribution<std::int32_t> offsets(-50400, 50400);
  for (int i = 0; i < 200000; ++i) {
    const std::int64_t time = times(random);
    const std::int32_t offset = i % 4 == 0 ? 0 : offsets(random);
    const time_t local = static_cast<time_t>(time + offset);
    struct tm oracle = {};
    ASSERT_NE(gmtime_r(&local, &oracle), nullptr);
    const LocalDateTime got = DecodeEntryTime(time, offset);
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
  for (std::int32_t offset : {0, 3600, -18000, 20700, 50400, -43200}) {
    SCOPED_TRACE("offset " + std::to_string(offset));
    ScopedLocalOffset local(offset);
    // Local midnight that starts 29 February 2024.
    const std::int64_t midnight = Utc(2024, 2, 29) - offset;
    std::string text;
    for (int minute = 0; minute < 24 * 60; ++minute) {
      for (int second : {0, 59}) {
        const std::int64_t time = midnight + minute * 60 + second;
        const time_t shifted = static_cast<time_t>(time + offset);
        struct tm oracle = {};
        ASSERT_NE(gmtime_r(&shifted, &oracle), nullptr);
        text.clear();
        AppendDateText(text, time);
        ASSERT_EQ(text, ExpectedText(oracle.tm_year + 1900, oracle.tm_mon + 1, oracle.tm_mday,
                                     oracle.tm_hour, oracle.tm_min))
            << "minute " << minute << " second " << second;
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
  for (const Case& c : sequence) {
    SCOPED_TRACE(c.name);
    ScopedLocalOffset local(c.offset);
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
    EXPECT_EQ(EntryTimeToDateTime(c.time), c.expected);
  }
}

}  // namespace
}  // namespace qlx::listing

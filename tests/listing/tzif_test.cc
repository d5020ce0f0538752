/*
 * Checks ZoneOffsetAt, which takes the bytes of a TZif file and an instant in seconds since 1970
 * and gives the offset from UTC in seconds, positive to the east. The bytes come from zic runs on
 * a small zone source, from WriteTzif for hand-built layouts, and from the system's own zone
 * files. Expected offsets are written out in tables, or come from comparing two encodings of one
 * zone or from asking the C library. Between them the tests cover the stretch before the first
 * transition, the listed transitions and the time after the last one, where the footer's rule
 * takes over. A test that uses CompiledZones has to check errors() before it trusts what Read
 * returns.
 */
#include "listing/tzif.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tests/listing/zone_test_support.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_tree.h"
#include "tests/support/tzif_writer.h"

namespace qlx::listing {
namespace {

using qlx::testing::MakeFile;
using qlx::testing::ProgramResult;
using qlx::testing::RunProgram;
using qlx::testing::TempDir;
using qlx::testing::TzifHeader;
using qlx::testing::TzifType;
using qlx::testing::TzifZone;
using qlx::testing::WriteTzif;
using testing::MatchesTheCLibrary;
using testing::ReadAll;
using testing::Utc;

// The two ends of the instant range, where arithmetic on an instant is closest to overflowing.
constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();

// zic, looked up on PATH and then in the system folders, since /usr/sbin is often not on an
// ordinary user's PATH; empty when there is none.
std::string ZicProgram() {
  std::vector<std::string> folders;
  const char* path = std::getenv("PATH");
  // Cuts one folder off the front of `rest` per round. Both min calls matter for the last folder,
  // which has no colon: find gives npos, so the length becomes rest.size(), and remove_prefix must
  // not go past the end. "/a::/b" gives "/a", then an empty entry that is skipped, then "/b". An
  // unset PATH gives no rounds at all.
  for (std::string_view rest = path != nullptr ? path : ""; !rest.empty();) {
    const std::size_t colon = std::min(rest.find(':'), rest.size());
    if (colon > 0) folders.emplace_back(rest.substr(0, colon));
    rest.remove_prefix(std::min(colon + 1, rest.size()));
  }
  // Added last, so a zic found on PATH wins over the system's.
  folders.insert(folders.end(), {"/usr/sbin", "/usr/bin", "/sbin"});
  for (const std::string& folder : folders) {
    const std::string program = folder + "/zic";
    if (access(program.c_str(), X_OK) == 0) return program;
  }
  return "";
}

// Runs zic on `source` with the given -b option, writing the zones under `out_dir`. Returns what
// went wrong, empty on success.
std::string RunZic(const std::string& bloat, const std::string& out_dir,
                   const std::string& source) {
  const std::string zic = ZicProgram();
  if (zic.empty()) return "cannot start zic: not found";
  const ProgramResult result = RunProgram({zic, "-b", bloat, "-d", out_dir, source});
  if (result.status != 0) return "zic failed on " + source + ": " + result.err;
  return "";
}

// Zone sources compiled twice by zic: fully expanded ("fat") and with the far-future transitions
// left to the footer's rule ("slim").
class CompiledZones {
 public:
  // A failed run is stored instead of asserted, because gtest's ASSERT macros return from the
  // function and cannot be used in a constructor. The second run goes ahead even if the first
  // failed, so errors() can report both.
  explicit CompiledZones(const std::string& source_text) {
    const std::string source = dir_ / "zones.txt";
    MakeFile(source, source_text);
    // Each word serves both as zic's -b value and as the name of the output folder, so Read finds
    // a zone at, for example, fat/Test/Euro.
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

// Two checks back each other up: the table pins both files to known offsets, and the hourly walk
// then only has to show that they agree with each other.
TEST(ZoneOffsetAtTest, SlimAndFatFilesAgreeAfterTheirLastTransition) {
  CompiledZones zones(kZoneSource);
  ASSERT_EQ(zones.errors(), "");
  struct Case {
    const char* zone;
    std::int64_t instant;
    std::int32_t expected;
  };
  // Offsets follow from kZoneSource: 5:45 is 20700, -3:30 is -12600 and, with an hour of daylight
  // time, -9000. The pairs one second apart show that the new offset holds from the very second of
  // the change.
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
    // Read once per zone, outside the loops, since each year below takes 8760 steps.
    const std::string fat = zones.Read("fat", zone);
    const std::string slim = zones.Read("slim", zone);
    for (int year : {2025, 2030, 2037, 2038, 2099}) {
      for (std::int64_t t = Utc(year, 1, 1); t < Utc(year + 1, 1, 1); t += 3600) {
        // ASSERT rather than EXPECT, so that a wrong rule stops at the first differing hour
        // instead of printing thousands.
        ASSERT_EQ(ZoneOffsetAt(slim, t), ZoneOffsetAt(fat, t)) << "at " << t;
      }
    }
  }
}

// Before the first transition the answer is the first type that is not daylight time, wherever it
// stands in the list, or type 0 if there is none. The table also fixes the edges of that stretch:
// a transition's own instant already belongs to the new type.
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
  // Transitions are pairs of an instant and an index into the types. With no transitions the
  // footer is not consulted: EST5EDT would give -14400 in July, yet -18000 is expected. The far
  // future case also catches an instant narrowed to 32 bits: kInt64Max would become -1, fall
  // before 1000 and give 3600 instead of 7200.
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
    // The LMT offset 0:53:28 is 53 * 60 + 28 = 3208 seconds. 1970 lies between the 1893 and 1981
    // changes, so it gets plain CET.
    EXPECT_EQ(ZoneOffsetAt(zones.Read(bloat, "Test/Euro"), Utc(1850, 1, 1)), 3208);
    EXPECT_EQ(ZoneOffsetAt(zones.Read(bloat, "Test/Euro"), Utc(1970, 1, 1)), 3600);
    EXPECT_EQ(ZoneOffsetAt(zones.Read(bloat, "Test/Quarter"), Utc(1850, 1, 1)), 20700);
  }
}

// Damage never counts as an error here: the answer comes from whatever part can still be read, and
// is 0 when there is no usable type.
TEST(ZoneOffsetAtTest, ShortOrDamagedDataGivesABestEffortAnswer) {
  const TzifZone sound{'2', {{3600, false, "AAA"}, {7200, true, "BBB"}}, {{1000, 1}}, ""};
  const std::string whole = WriteTzif(sound);
  // A version 1 file is just the first block, so its length is also the position of the second
  // header inside `whole`.
  const std::size_t first_block_size = WriteTzif({'\0', sound.types, sound.transitions, ""}).size();
  std::string bad_second_magic = whole;
  bad_second_magic[first_block_size] = 'X';
  // Read as a rule, this footer would give 18000. Without the final newline it must be ignored,
  // which leaves the 12345 of the last transition.
  std::string unterminated_footer = WriteTzif({'2', {{12345, false, "CCC"}}, {{0, 0}}, "<+05>-5"});
  unterminated_footer.pop_back();

  struct Case {
    const char* name;
    std::string data;
    std::int64_t instant;
    std::int32_t expected;
  };
  // A cut at first_block_size + 50 keeps the whole 44-byte second header but only 6 bytes of its
  // first 8-byte transition time. The header looks fine while its data is incomplete, so the
  // answer has to come from the first block: 7200 at 2000 and 3600 at 999. Type index 9 with a
  // single type falls back to that type.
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
  // The zone's LMT, winter and summer offsets, plus 0 for too little data. Which one is right
  // depends on where the cut falls, so only membership is checked; any other value would mean that
  // bytes were misread.
  const std::set<std::int32_t> allowed = {0, 3208, 3600, 7200};
  for (const char* bloat : {"fat", "slim"}) {
    const std::string data = zones.Read(bloat, "Test/Euro");
    ASSERT_GT(data.size(), 44u);
    // The bound is inclusive, so the complete file is tried as well.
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

// A footer must be valid to its last character to be used at all; otherwise the type of the last
// transition stays in force.
TEST(ZoneOffsetAtTest, UnreadableFooterFallsBackToTheLastTransition) {
  // Many entries miss by one step: month 13, week 6, weekday 7, hour 168, day J0 or 366, minute
  // 60, a two-letter name. Others have an unclosed bracket or something left over after a rule
  // that is otherwise complete.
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
  // No footer in the list names an offset of 12345, so a footer that was partly accepted shows up
  // as a different number.
  const TzifZone zone{'3', {{3600, false, "AAA"}, {12345, false, "BBB"}}, {{0, 0}, {1000, 1}}, ""};
  for (const char* footer : footers) {
    SCOPED_TRACE(std::string("\"") + footer + "\"");
    TzifZone with_footer = zone;
    with_footer.footer = footer;
    EXPECT_EQ(ZoneOffsetAt(WriteTzif(with_footer), Utc(2030, 7, 1)), 12345);
  }
  // The counterpart to the loop: a valid footer in the same zone does take effect. Its sign counts
  // westward, so -5 means five hours east, 18000. At exactly 1000 the transition's own type still
  // answers; the footer applies only later.
  TzifZone readable = zone;
  readable.footer = "<+05>-5";
  EXPECT_EQ(ZoneOffsetAt(WriteTzif(readable), Utc(2030, 7, 1)), 18000);
  EXPECT_EQ(ZoneOffsetAt(WriteTzif(readable), 1000), 12345);
}

TEST(ZoneOffsetAtTest, MatchesTheCLibraryForSystemZones) {
  // Includes unusual cases such as the half-hour daylight time of Lord Howe, the two-hour shift at
  // Troll and the calendar day that Apia skipped.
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
    // A file shorter than the 44-byte header ends the test here, so the remaining zones are not
    // tried.
    ASSERT_GE(data.size(), 44u) << path << " is missing: install the system's zone data";
    // The range runs well past the last transitions such files usually list, so footer rules are
    // compared too. The leading colon is the TZ form that makes glibc read the rest as a file
    // name, so both sides work from the same file.
    EXPECT_TRUE(MatchesTheCLibrary([&](std::int64_t t) { return ZoneOffsetAt(data, t); },
                                   ":" + path, Utc(1970, 1, 1), Utc(2120, 1, 1), 10 * 86400 + 3607,
                                   29 * 86400 + 7));
  }
}

}  // namespace
}  // namespace qlx::listing

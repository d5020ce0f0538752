/*
 * Checks which file ReadLocalOffset takes the local offset from, by running it over a folder tree
 * built afresh for every row of one table. Each usable zone file in the tree holds a different
 * fixed offset, so the number returned names the file that was read; 0 is expected where the
 * chosen file is missing or unusable. A row says which files exist and how the zone folder and
 * TZDIR are set; the loop builds that tree, points a ZoneSources at it, sets the environment and
 * compares. Only the two Kathmandu rows need the system's own zone files.
 */
#include "listing/zone_lookup.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>

#include "tests/listing/zone_test_support.h"
#include "tests/support/temp_tree.h"
#include "tests/support/tzif_writer.h"
#include "tests/support/zone_control.h"

namespace qlx::listing {
namespace {

using qlx::testing::MakeFile;
using qlx::testing::MakeFolder;
using qlx::testing::MakeLink;
using qlx::testing::TempDir;
using qlx::testing::WriteTzif;
using testing::Utc;

// Builds the bytes of a zone file with a single offset, in seconds, so that the answer depends on
// which file was read and not on the instant asked about.
std::string FixedZone(std::int32_t offset) {
  return WriteTzif({'2', {{offset, false, "FIX"}}, {}, ""});
}

TEST(LocalZoneSourcesTest, FollowsTheLookupOrder) {
  enum class Localtime { kNone, kFile, kLinkToNamed, kDangling };
  enum class Folder { kTemp, kTempWithSlash, kUnset };
  enum class Tzdir { kUnset, kEmpty, kTemp, kTempWithSlash };
  // With "Test/" in front the name is 255 bytes, exactly as much as counts of the timezone file,
  // and at 250 it still fits the usual 255-byte limit on one file name.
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
  // A named zone settles the matter: Test/Missing gives 0 although etc/localtime (3000) and the
  // fallback (4000) both exist. An empty timezone file differs from an absent one: the first gives
  // 2000 from the zone folder's localtime, the second 3000 from etc/localtime. 20700 is
  // Kathmandu's 5:45, or 5 * 3600 + 45 * 60.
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
    // A TZif header is 44 bytes long, so this file stops one byte short of a whole one.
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
        // Followed, the link gives Named's 1000 instead of the 3000 a plain file holds here.
        MakeLink(dir / "zones/Test/Named", dir / "etc/localtime");
        break;
      case Localtime::kDangling:
        // The link exists but its target does not, which must count as no localtime file: the
        // fallback's 4000 is expected.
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
        // An empty zone folder hands the choice to TZDIR and, when that is unset or empty, to the
        // system's folder.
        sources.zone_folder = "";
        break;
    }
    std::optional<std::string> tzdir;
    switch (c.tzdir) {
      case Tzdir::kUnset:
        break;
      case Tzdir::kEmpty:
        // Set but empty must act like unset: both rows expect 20700.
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
      // The row's text is only a marker: etc/timezone still holds it, but the sources are pointed
      // at a second file that carries the real path.
      MakeFile(dir / "absolute", FixedZone(8000));
      MakeFile(dir / "etc/timezone.abs", (dir / "absolute") + "\n");
      sources.timezone_file = dir / "etc/timezone.abs";
    }
    qlx::testing::ScopedEnv tzdir_env("TZDIR", tzdir);
    // TZ names yet another zone: any answer of -39600 would mean it was consulted.
    qlx::testing::ScopedEnv tz_env("TZ", "<-11>11");
    // Building the tree may have left errno set; cleared here, the check below sees only what the
    // lookup leaves, also in rows where files it tries are missing.
    errno = 0;
    EXPECT_EQ(ReadLocalOffset(sources, Utc(2024, 1, 1)), c.expected);
    EXPECT_EQ(errno, 0);
  }
}

}  // namespace
}  // namespace qlx::listing

/*
 * Checks the single text line that BuildListingLine produces for an entry: the name, then the
 * requested fields, each behind a tab. A line is built into a string the caller owns and compared
 * with literal text, so a changed separator, digit or field order fails at once. Dates depend on
 * the offset that a ScopedLocalOffset holds while it is alive, so it must be created before the
 * line is built.
 */
#include "listing/listing_line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "listing/local_time.h"
#include "tests/listing/walk_support.h"

namespace qlx::listing {
namespace {

using testing::At;
using testing::ScopedLocalOffset;

TEST(BuildListingLine, FieldsStandInFixedOrderEachBehindOneTab) {
  ScopedLocalOffset offset(0);
  const std::string folder = "/home/user/docs";
  for (const testing::LineFormatCase& c : testing::kLineFormatCases) {
    SCOPED_TRACE(c.name);
    std::string line;
    const std::string notes_path = folder + "/notes.txt";
    BuildListingLine(line, {.name = "notes.txt",
                            .full_path = notes_path,
                            .size = testing::kNotesSize,
                            .time = testing::kNotesLocal,
                            .fields = c.fields});
    EXPECT_EQ(At(c.notes, folder), line);
    // A folder's size as the system reports it never shows.
    const std::string archive_path = folder + "/archive";
    BuildListingLine(line, {.name = "archive",
                            .is_folder = true,
                            .full_path = archive_path,
                            .size = 4096,
                            .time = testing::kArchiveLocal,
                            .fields = c.fields});
    EXPECT_EQ(At(c.archive, folder), line);
  }
}

TEST(BuildListingLine, SizeIsPlainDecimalDigits) {
  struct Case {
    const char* name;
    std::int64_t size;
    const char* text;
  };
  const Case cases[] = {
      {"empty file", 0, "0"},
      {"one digit", 7, "7"},
      {"round number keeps its zeros", 1000000, "1000000"},
      {"just under 4 GiB", 4294967295LL, "4294967295"},
      {"5 GiB: ten digits", 5368709120LL, "5368709120"},
      {"largest size", INT64_MAX, "9223372036854775807"},
      {"a size the system should never report", -1, "-1"},
      {"most negative", INT64_MIN, "-9223372036854775808"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string line;
    // Only the size flag is set, so the expected line is the name, one tab and the digits, with no
    // trailing tab for the fields left out.
    BuildListingLine(line, {.name = "f", .size = c.size, .fields = {.size = true}});
    EXPECT_EQ(std::string("f\t") + c.text, line);
  }
}

TEST(BuildListingLine, DateCutsSecondsAndUsesTheFixedOffset) {
  struct Case {
    const char* name;
    std::int32_t offset;
    std::int64_t time;
    const char* text;
  };
  // For example, 1583020799 is 23:59:59 UTC on 29 February; 3600 more seconds make it 00:59:59 on
  // 1 March, shown as 00:59. In the row for the largest time, time plus offset no longer fits in
  // 64 bits, so a plain signed addition would overflow.
  const Case cases[] = {
      {"23:59:59 stays on its day", 0, 1583020799, "2020-02-29 23:59"},
      {"seconds never round up", 0, 1390381559, "2014-01-22 09:05"},
      {"offset moves the wall clock", 3600, 1390381541, "2014-01-22 10:05"},
      {"offset crosses midnight", 3600, 1583020799, "2020-03-01 00:59"},
      {"negative offset crosses back", -7200, 1388534342 + 3600, "2013-12-31 22:59"},
      {"the epoch", 0, 0, "1970-01-01 00:00"},
      // The longest date texts there are: the line must find room for all of them.
      {"largest time, east of UTC", 50400, INT64_MAX, "292277026596-12-05 05:30"},
      {"smallest time, west of UTC", -50400, INT64_MIN, "-292277022657-01-26 18:29"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedLocalOffset offset(c.offset);
    std::string line;
    BuildListingLine(line, {.name = "f", .time = c.time, .fields = {.date = true}});
    EXPECT_EQ(std::string("f\t") + c.text, line);
  }
}

TEST(BuildListingLine, NameAndPathBytesPassUnchanged) {
  struct Case {
    const char* name;
    std::string entry;
    std::string path;
  };
  const Case cases[] = {
      {"tab", "a\tb", "/x/a\tb"},       {"line feed", "a\nb", "/x/a\nb"},
      {"backslash", "a\\b", "/x/a\\b"}, {"invalid UTF-8", "\xff\xfe\x80z", "/x/\xff\xfe\x80z"},
      {"leading tilde", "~", "/x/~"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string line;
    // The size is filled in but its flag is not set, so a size appearing in the line would fail
    // the comparison.
    LineParts parts{.name = c.entry, .full_path = c.path, .size = 1, .fields = {.full_path = true}};
    BuildListingLine(line, parts);
    EXPECT_EQ(c.entry + "\t" + c.path, line);
    // Nothing but the folder mark changes here, which shows that the slash goes behind the name
    // and not behind the path.
    parts.is_folder = true;
    BuildListingLine(line, parts);
    EXPECT_EQ(c.entry + "/\t" + c.path, line);
  }
}

TEST(BuildListingLine, ReplacesThePreviousLineAndKeepsItsRoom) {
  // 300 characters are too many for the short-string storage inside common std::string objects, so
  // the address taken next is that of a separate buffer.
  std::string line(300, 'x');
  const auto* storage = line.data();
  BuildListingLine(line, {.name = "short", .size = 12, .fields = {.size = true}});
  EXPECT_EQ("short\t12", line);
  // Both sides are char pointers, which EXPECT_EQ compares by address and not by content.
  EXPECT_EQ(storage, line.data()) << "a shorter line must reuse the buffer";
}

}  // namespace
}  // namespace qlx::listing

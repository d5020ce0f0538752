#include "listing/listing_line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "listing/local_time.h"

namespace qlx::listing {
namespace {

// Restores the process's offset however a test ends.
class OffsetGuard {
 public:
  explicit OffsetGuard(std::int32_t offset) : saved_(LocalOffset()) { SetLocalOffset(offset); }
  ~OffsetGuard() { SetLocalOffset(saved_); }

 private:
  std::int32_t saved_;
};

constexpr std::int64_t kNotesUtc = 1390381541;    // 2014-01-22 09:05:41 UTC
constexpr std::int64_t kArchiveUtc = 1388534342;  // 2013-12-31 23:59:02 UTC

TEST(BuildListingLine, FieldsStandInFixedOrderEachBehindOneTab) {
  OffsetGuard offset(0);
  struct Case {
    const char* name;
    LineFields fields;
    const char* notes;
    const char* archive;
  };
  const Case cases[] = {
      {"none", {}, "notes.txt", "archive/"},
      {"full path", {.full_path = true},
       "notes.txt\t/home/user/docs/notes.txt", "archive/\t/home/user/docs/archive"},
      {"size and date", {.size = true, .date = true},
       "notes.txt\t1048576\t2014-01-22 09:05", "archive/\t-\t2013-12-31 23:59"},
      {"all three", {.full_path = true, .size = true, .date = true},
       "notes.txt\t/home/user/docs/notes.txt\t1048576\t2014-01-22 09:05",
       "archive/\t/home/user/docs/archive\t-\t2013-12-31 23:59"},
      {"size only", {.size = true}, "notes.txt\t1048576", "archive/\t-"},
      {"date only: the date is the second column", {.date = true},
       "notes.txt\t2014-01-22 09:05", "archive/\t2013-12-31 23:59"},
      {"full path and date", {.full_path = true, .date = true},
       "notes.txt\t/home/user/docs/notes.txt\t2014-01-22 09:05",
       "archive/\t/home/user/docs/archive\t2013-12-31 23:59"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string line;
    BuildListingLine(line, "notes.txt", false, "/home/user/docs/notes.txt", 1048576, kNotesUtc,
                     c.fields);
    EXPECT_EQ(c.notes, line);
    // A folder's size as the system reports it never shows.
    BuildListingLine(line, "archive", true, "/home/user/docs/archive", 4096, kArchiveUtc,
                     c.fields);
    EXPECT_EQ(c.archive, line);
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
    BuildListingLine(line, "f", false, "", c.size, 0, {.size = true});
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
    OffsetGuard offset(c.offset);
    std::string line;
    BuildListingLine(line, "f", false, "", 0, c.time, {.date = true});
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
      {"tab", "a\tb", "/x/a\tb"},
      {"line feed", "a\nb", "/x/a\nb"},
      {"backslash", "a\\b", "/x/a\\b"},
      {"invalid UTF-8", "\xff\xfe\x80z", "/x/\xff\xfe\x80z"},
      {"leading tilde", "~", "/x/~"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string line;
    BuildListingLine(line, c.entry, false, c.path, 1, 0, {.full_path = true});
    EXPECT_EQ(c.entry + "\t" + c.path, line);
    BuildListingLine(line, c.entry, true, c.path, 1, 0, {.full_path = true});
    EXPECT_EQ(c.entry + "/\t" + c.path, line);
  }
}

TEST(BuildListingLine, ReplacesThePreviousLineAndKeepsItsRoom) {
  std::string line(300, 'x');
  const auto* storage = line.data();
  BuildListingLine(line, "short", false, "", 12, 0, {.size = true});
  EXPECT_EQ("short\t12", line);
  EXPECT_EQ(storage, line.data()) << "a shorter line must reuse the buffer";
}

}  // namespace
}  // namespace qlx::listing

/*
 * Compares escaped output with literal expectations, first for bare strings and then for whole
 * listing lines. The first table feeds AppendTerminalSafe and fixes the byte rules: control codes
 * and the backslash become visible escapes, while well-formed UTF-8 stays as it is. The second
 * feeds LineParts to TerminalSafeLines, which must apply the same rules to the name and the path
 * but leave its own tab separators raw. A change to an escape's spelling therefore has to be made
 * in both tables.
 */
#include "cli/terminal_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/listing/walk_support.h"

namespace qlx::cli {
namespace {

TEST(TerminalText, ControlsAreWrittenAsEscapes) {
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  };
  // Bytes 0x80 to 0x9f are escaped unless they continue a well-formed character: in "\xe2\x82" the
  // lead byte stays and the unfinished 0x82 becomes \x82, while the complete "\xe2\x82\xac" passes
  // whole. Literals such as "a\x9b" "31m" are split because a hex escape would otherwise swallow
  // the digits that follow. The case with a zero byte passes its length, 4, since the string would
  // end at that byte without it.
  const Case cases[] = {
      {"plain text", "notes.txt", "notes.txt"},
      {"tab and line feed", "a\tb\nc", "a\\tb\\nc"},
      {"C escapes", "\a\b\v\f\r", "\\a\\b\\v\\f\\r"},
      {"window title sequence", "x\x1b]0;owned\x07y", "x\\e]0;owned\\ay"},
      {"cursor and erase", "\x1b[2J\x1b[H", "\\e[2J\\e[H"},
      {"other C0 controls", std::string("\x01\x1f\x00z", 4), "\\x01\\x1f\\x00z"},
      {"DEL", "a\x7f", "a\\x7f"},
      {"backslash", "back\\slash", "back\\\\slash"},
      {"C1 CSI in UTF-8",
       "a\xc2\x9b"
       "31m",
       "a\\xc2\\x9b31m"},
      {"C1 range ends", "\xc2\x80\xc2\x9f", "\\xc2\\x80\\xc2\\x9f"},
      {"first character after C1", "\xc2\xa0", "\xc2\xa0"},
      {"raw 8-bit CSI",
       "a\x9b"
       "31m",
       "a\\x9b31m"},
      {"raw 0x80", "\x80", "\\x80"},
      {"raw 0x9f, the last C1 byte",
       "a\x9f"
       "b",
       "a\\x9fb"},
      {"stray byte above C1", "\xff\xfe\xa0", "\xff\xfe\xa0"},
      {"letters whose second byte is in 0x80-0x9f", "\xc4\x9b\xc4\x80", "\xc4\x9b\xc4\x80"},
      {"three and four byte characters", "\xe2\x82\xac\xf0\x9f\x98\x80",
       "\xe2\x82\xac\xf0\x9f\x98\x80"},
      {"truncated character", "\xe2\x82", "\xe2\\x82"},
      {"overlong form", "\xc0\x9b", "\xc0\\x9b"},
      {"surrogate", "\xed\xa0\x80", "\xed\xa0\\x80"},
      {"lead without continuation", "\xc3\x1b", "\xc3\\e"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The text already in the buffer shows that the function appends and neither clears nor
    // escapes what was there.
    std::string out = "kept:";
    AppendTerminalSafe(c.text, out);
    EXPECT_EQ("kept:" + c.expected, out);
  }
}

// Each field is escaped on its own, from the entry's parts: the tabs and line feeds a name or a
// path holds are escaped, the tabs between the fields stay, whatever shape the bytes take.
TEST(TerminalText, LinesEscapeEachFieldAndKeepTheTabsBetweenThem) {
  using listing::LineFields;
  using listing::LineParts;
  constexpr LineFields kPath{.full_path = true};
  constexpr LineFields kEverything{.full_path = true, .size = true, .date = true};
  constexpr std::int64_t kTime = 1577934240;  // 2020-01-02 03:04 UTC
  struct Case {
    const char* name;
    LineParts parts;
    std::string expected;
  };
  // Fields come in the order name, path, size, date, and one that is not asked for leaves no empty
  // column. A folder's slash follows the escaped name, so "x\t" gives "x\\t/", and its size is a
  // dash even when the parts hold 4096.
  const Case cases[] = {
      {"name only", {.name = "a\tb"}, "a\\tb"},
      {"folder name only", {.name = "a\tb", .is_folder = true}, "a\\tb/"},
      {"size and date after a name with tabs",
       {.name = "a\tb", .size = 12, .time = kTime, .fields = {.size = true, .date = true}},
       "a\\tb\t12\t2020-01-02 03:04"},
      {"date only",
       {.name = "\x1b", .time = kTime, .fields = {.date = true}},
       "\\e\t2020-01-02 03:04"},
      {"file with full path",
       {.name = "a\tb", .full_path = "/t\tx/a\tb", .fields = kPath},
       "a\\tb\t/t\\tx/a\\tb"},
      {"folder with full path",
       {.name = "a\tb", .is_folder = true, .full_path = "/t\tx/a\tb", .fields = kPath},
       "a\\tb/\t/t\\tx/a\\tb"},
      {"folder at the root whose name ends with a tab",
       {.name = "x\t", .is_folder = true, .full_path = "/x\t", .fields = kPath},
       "x\\t/\t/x\\t"},
      {"file in a folder whose name starts with a tab",
       {.name = "n", .full_path = "/\tp/n", .fields = kPath},
       "n\t/\\tp/n"},
      {"name that is a tab", {.name = "\t", .full_path = "/d/\t", .fields = kPath}, "\\t\t/d/\\t"},
      {"folder path that ends like a folder's line",
       {.name = "x", .full_path = "/d/x/\t/x", .fields = kPath},
       "x\t/d/x/\\t/x"},
      {"name and path that look like a whole line",
       {.name = "f/\t/g", .full_path = "/f/\t/g", .fields = kPath},
       "f/\\t/g\t/f/\\t/g"},
      {"controls of every kind in name and path",
       {.name = "\x1b]0;t\x07\xc2\x9b\x7f\\",
        .full_path = "/\x9b\r/\x1b]0;t\x07\xc2\x9b\x7f\\",
        .fields = kPath},
       "\\e]0;t\\a\\xc2\\x9b\\x7f\\\\\t/\\x9b\\r/\\e]0;t\\a\\xc2\\x9b\\x7f\\\\"},
      {"a folder's size is a dash",
       {.name = "d\n",
        .is_folder = true,
        .full_path = "/d\n",
        .size = 4096,
        .time = kTime,
        .fields = kEverything},
       "d\\n/\t/d\\n\t-\t2020-01-02 03:04"},
      {"everything",
       {.name = "f\n", .full_path = "/d\n/f\n", .size = 12, .time = kTime, .fields = kEverything},
       "f\\n\t/d\\n/f\\n\t12\t2020-01-02 03:04"},
  };
  // The expected dates are in UTC, so the local offset is held at zero while the cases run.
  listing::testing::ScopedLocalOffset offset(0);
  // One object writes all the lines, so text left over from an earlier case would show up in the
  // next.
  TerminalSafeLines lines;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.expected, lines.Line(c.parts));
  }
}

}  // namespace
}  // namespace qlx::cli

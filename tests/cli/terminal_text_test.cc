#include "cli/terminal_text.h"

#include <gtest/gtest.h>

#include <string>

namespace qlx::cli {
namespace {

TEST(TerminalText, ControlsAreWrittenAsEscapes) {
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  };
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
    std::string out = "kept:";
    AppendTerminalSafe(c.text, out);
    EXPECT_EQ("kept:" + c.expected, out);
  }
}

TEST(TerminalText, FieldTabsStayTabsInsideLines) {
  using listing::LineFields;
  struct Case {
    const char* name;
    std::string line;
    LineFields fields;
    std::string expected;
  };
  const Case cases[] = {
      {"name only", "a\tb", {}, "a\\tb"},
      {"folder name only", "a\tb/", {}, "a\\tb/"},
      {"size and date after a name with tabs",
       "a\tb\t12\t2020-01-02 03:04",
       {.size = true, .date = true},
       "a\\tb\t12\t2020-01-02 03:04"},
      {"date only", "\x1b\t2020-01-02 03:04", {.date = true}, "\\e\t2020-01-02 03:04"},
      {"file with full path", "a\tb\t/t\tx/a\tb", {.full_path = true}, "a\\tb\t/t\\tx/a\\tb"},
      {"folder with full path", "a\tb/\t/t\tx/a\tb", {.full_path = true}, "a\\tb/\t/t\\tx/a\\tb"},
      {"folder at the root whose name ends with a tab",
       "x\t/\t/x\t",
       {.full_path = true},
       "x\\t/\t/x\\t"},
      {"file in a folder whose name starts with a tab",
       "n\t/\tp/n",
       {.full_path = true},
       "n\t/\\tp/n"},
      {"folder at the root", "etc/\t/etc", {.full_path = true}, "etc/\t/etc"},
      {"everything",
       "f\n\t/d\n/f\n\t12\t2020-01-02 03:04",
       {.full_path = true, .size = true, .date = true},
       "f\\n\t/d\\n/f\\n\t12\t2020-01-02 03:04"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    AppendTerminalSafeLine(c.line, c.fields, out);
    EXPECT_EQ(c.expected, out);
  }
}

}  // namespace
}  // namespace qlx::cli

// The memo's words, Pango's, and the text units around every offset of a small text, as a
// screen reader asks for them. The expected spans are those a read-only GtkTextView's accessible
// (GTK 2's gail) gives for the same text, but for the line before an offset: the text view
// answers that with the line feed alone, a fault of its display-line steps, and ATK's definition
// stands instead (with line-start boundaries the line before, from its start to the next line's
// start; with line-end boundaries from the end of the line before it to its own end).
#include "memo/text_units.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace qlx::memo::text_units {

void PrintTo(const Span& span, std::ostream* out) { *out << span.start << "-" << span.end; }

namespace {

std::vector<Span> ParseSpans(const std::string& text) {
  std::vector<Span> spans;
  std::istringstream in(text);
  std::size_t start = 0;
  std::size_t end = 0;
  char dash = 0;
  while (in >> start >> dash >> end) spans.push_back({start, end});
  return spans;
}

// Pango's word boundaries: runs of letters and digits make words; slashes, dots, tabs, dashes,
// colons and spaces split them and belong to none.
TEST(TextUnits, WordsAreThoseOfPango) {
  MemoText text;
  text.AppendLine("alpha beta");                         // bytes 0..9, feed at 10
  text.AppendLine("/tmp/x\tread.me\t2026-12-16 07:08");  // bytes 11..41, feed at 42
  text.AppendLine("\xc3\xa9t\xc3\xa9 caf\xc3\xa9");      // bytes 43..53, feed at 54
  struct Around {
    std::size_t at;
    std::string selected;
  };
  const Around around[] = {
      {0, "alpha"},
      {3, "alpha"},
      {5, " "},
      {6, "beta"},
      {10, ""},
      {11, "/"},
      {12, "tmp"},
      {16, "x"},
      {17, "\t"},
      {18, "read"},
      {25, "\t"},
      {26, "2026"},
      {30, "-"},
      {31, "12"},
      {37, "07"},
      {40, "08"},
      {43, "\xc3\xa9t\xc3\xa9"},
      {48, " "},
      {49, "caf\xc3\xa9"},
  };
  for (const Around& c : around) {
    SCOPED_TRACE("double click at byte " + std::to_string(c.at));
    auto [start, end] = WordAround(text, c.at);
    EXPECT_EQ(c.selected, std::string(text.Slice(start, end)));
  }

  // Word by word forwards to the end of each word and backwards to the start of each.
  std::vector<std::size_t> ends;
  for (std::size_t at = 0; at < text.Bytes(); at = NextWordEnd(text, at)) ends.push_back(at);
  ends.push_back(NextWordEnd(text, text.Bytes()));
  const std::vector<std::size_t> expected_ends = {0,  5,  10, 15, 17, 22, 25, 30,
                                                  33, 36, 39, 42, 48, 54, 55};
  EXPECT_EQ(expected_ends, ends);
  std::vector<std::size_t> starts;
  for (std::size_t at = text.Bytes(); at > 0; at = PreviousWordStart(text, at))
    starts.push_back(at);
  const std::vector<std::size_t> expected_starts = {55, 49, 43, 40, 37, 34, 31,
                                                    26, 23, 18, 16, 12, 6};
  EXPECT_EQ(expected_starts, starts);
  EXPECT_EQ(26u, NextWordStart(text, 25));
  EXPECT_EQ(43u, NextWordStart(text, 41)) << "over the line feed";
  EXPECT_EQ(42u, PreviousWordEnd(text, 43));
  EXPECT_EQ(0u, PreviousWordEnd(text, 3));

  EXPECT_TRUE(StartsWord(text, 12));
  EXPECT_TRUE(EndsWord(text, 15));
  EXPECT_TRUE(InsideWord(text, 12));
  EXPECT_TRUE(InsideWord(text, 13));
  EXPECT_FALSE(InsideWord(text, 15)) << "the end of a word is not in it";
  EXPECT_FALSE(InsideWord(text, 11));
}

TEST(TextUnits, BoundariesAtEveryOffsetAreTheTextViews) {
  // Words between punctuation, an empty line, a line that starts with dots, a tab, characters of
  // two and three bytes, a line that starts with spaces, and the line feed that ends every line.
  MemoText text;
  for (const char* line : {"ab, cd", "", "..ef\t\xc3\xa9 x.y\xe2\x82\xac", "  last  word"}) {
    text.AppendLine(line);
  }
  ASSERT_EQ(33u, text.CharCount());
  struct Case {
    Boundary boundary;
    Where where;
    // In characters, for the offsets 0 to 33.
    const char* spans;
  };
  const Case cases[] = {
      {Boundary::kChar, Where::kBefore,
       "0-0 0-1 1-2 2-3 3-4 4-5 5-6 6-7 7-8 8-9 9-10 10-11 11-12 "
       "12-13 13-14 14-15 15-16 16-17 17-18 18-19 19-20 20-21 21-22 "
       "22-23 23-24 24-25 25-26 26-27 27-28 28-29 29-30 30-31 31-32 "
       "32-33 "},
      {Boundary::kChar, Where::kAt,
       "0-1 1-2 2-3 3-4 4-5 5-6 6-7 7-8 8-9 9-10 10-11 11-12 12-13 "
       "13-14 14-15 15-16 16-17 17-18 18-19 19-20 20-21 21-22 22-23 "
       "23-24 24-25 25-26 26-27 27-28 28-29 29-30 30-31 31-32 32-33 "
       "33-33 "},
      {Boundary::kChar, Where::kAfter,
       "1-2 2-3 3-4 4-5 5-6 6-7 7-8 8-9 9-10 10-11 11-12 12-13 13-14 "
       "14-15 15-16 16-17 17-18 18-19 19-20 20-21 21-22 22-23 23-24 "
       "24-25 25-26 26-27 27-28 28-29 29-30 30-31 31-32 32-33 33-33 "
       "33-33 "},
      {Boundary::kWordStart, Where::kBefore,
       "0-0 0-0 0-0 0-0 0-4 0-4 0-4 0-4 0-4 0-4 4-10 4-10 4-10 10-13 "
       "10-13 13-15 13-15 15-17 15-17 15-17 15-17 15-17 17-22 17-22 "
       "17-22 17-22 17-22 17-22 22-28 22-28 22-28 22-28 22-28 22-28 "},
      {Boundary::kWordStart, Where::kAt,
       "0-4 0-4 0-4 0-4 4-10 4-10 4-10 4-10 4-10 4-10 10-13 10-13 "
       "10-13 13-15 13-15 15-17 15-17 17-22 17-22 17-22 17-22 17-22 "
       "22-28 22-28 22-28 22-28 22-28 22-28 28-33 28-33 28-33 28-33 "
       "28-33 28-33 "},
      {Boundary::kWordStart, Where::kAfter,
       "4-10 4-10 4-10 4-10 10-13 10-13 10-13 10-13 10-13 10-13 13-15 "
       "13-15 13-15 15-17 15-17 17-22 17-22 22-28 22-28 22-28 22-28 "
       "22-28 28-33 28-33 28-33 28-33 28-33 28-33 33-33 33-33 33-33 "
       "33-33 33-33 33-33 "},
      {Boundary::kWordEnd, Where::kBefore,
       "0-0 0-0 0-2 0-2 0-2 0-2 2-6 2-6 2-6 2-6 2-6 2-6 6-12 6-12 "
       "12-14 12-14 14-16 14-16 16-18 16-18 16-18 16-18 16-18 16-18 "
       "16-18 16-18 18-26 18-26 18-26 18-26 18-26 18-26 26-32 26-32 "},
      {Boundary::kWordEnd, Where::kAt,
       "0-2 0-2 2-6 2-6 2-6 2-6 6-12 6-12 6-12 6-12 6-12 6-12 12-14 "
       "12-14 14-16 14-16 16-18 16-18 18-26 18-26 18-26 18-26 18-26 "
       "18-26 18-26 18-26 26-32 26-32 26-32 26-32 26-32 26-32 32-33 "
       "32-33 "},
      {Boundary::kWordEnd, Where::kAfter,
       "2-6 2-6 6-12 6-12 6-12 6-12 12-14 12-14 12-14 12-14 12-14 "
       "12-14 14-16 14-16 16-18 16-18 18-26 18-26 26-32 26-32 26-32 "
       "26-32 26-32 26-32 26-32 26-32 32-33 32-33 32-33 32-33 32-33 "
       "32-33 33-33 33-33 "},
      {Boundary::kLineStart, Where::kBefore,
       "0-0 0-0 0-0 0-0 0-0 0-0 0-0 0-7 7-8 7-8 7-8 7-8 7-8 7-8 7-8 "
       "7-8 7-8 7-8 7-8 7-8 8-20 8-20 8-20 8-20 8-20 8-20 8-20 8-20 "
       "8-20 8-20 8-20 8-20 8-20 20-33 "},
      {Boundary::kLineStart, Where::kAt,
       "0-7 0-7 0-7 0-7 0-7 0-7 0-7 7-8 8-20 8-20 8-20 8-20 8-20 8-20 "
       "8-20 8-20 8-20 8-20 8-20 8-20 20-33 20-33 20-33 20-33 20-33 "
       "20-33 20-33 20-33 20-33 20-33 20-33 20-33 20-33 33-33 "},
      {Boundary::kLineStart, Where::kAfter,
       "7-8 7-8 7-8 7-8 7-8 7-8 7-8 8-20 20-33 20-33 20-33 20-33 "
       "20-33 20-33 20-33 20-33 20-33 20-33 20-33 20-33 33-33 33-33 "
       "33-33 33-33 33-33 33-33 33-33 33-33 33-33 33-33 33-33 33-33 "
       "33-33 33-33 "},
      {Boundary::kLineEnd, Where::kBefore,
       "0-0 0-0 0-0 0-0 0-0 0-0 0-0 0-6 6-7 6-7 6-7 6-7 6-7 6-7 6-7 "
       "6-7 6-7 6-7 6-7 6-7 7-19 7-19 7-19 7-19 7-19 7-19 7-19 7-19 "
       "7-19 7-19 7-19 7-19 7-19 19-32 "},
      {Boundary::kLineEnd, Where::kAt,
       "0-6 0-6 0-6 0-6 0-6 0-6 0-6 6-7 7-19 7-19 7-19 7-19 7-19 7-19 "
       "7-19 7-19 7-19 7-19 7-19 7-19 19-32 19-32 19-32 19-32 19-32 "
       "19-32 19-32 19-32 19-32 19-32 19-32 19-32 19-32 32-33 "},
      {Boundary::kLineEnd, Where::kAfter,
       "6-7 6-7 6-7 6-7 6-7 6-7 6-7 7-19 19-32 19-32 19-32 19-32 "
       "19-32 19-32 19-32 19-32 19-32 19-32 19-32 19-32 32-33 32-33 "
       "32-33 32-33 32-33 32-33 32-33 32-33 32-33 32-33 32-33 32-33 "
       "32-33 33-33 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "boundary " << int(c.boundary) << ", where " << int(c.where));
    const std::vector<Span> expected = ParseSpans(c.spans);
    ASSERT_EQ(text.CharCount() + 1, expected.size());
    for (std::size_t offset = 0; offset <= text.CharCount(); ++offset) {
      const Span bytes = Unit(text, c.where, c.boundary, text.ByteOfChar(offset));
      const Span chars{text.CharOfByte(bytes.start), text.CharOfByte(bytes.end)};
      EXPECT_EQ(expected[offset], chars) << "at offset " << offset;
    }
  }
}

}  // namespace
}  // namespace qlx::memo::text_units

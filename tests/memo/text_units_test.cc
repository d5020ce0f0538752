// The text units around every offset of a small text, as a screen reader asks for them. The
// expected spans are those a read-only GtkTextView's accessible (GTK 2's gail) gives for the
// same text, but for the line before an offset: the text view answers that with the line feed
// alone, a fault of its display-line steps, and ATK's definition stands instead (with line-start
// boundaries the line before, from its start to the next line's start; with line-end boundaries
// from the end of the line before it to its own end).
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

// The memo's text model alone, without a display: lines and offsets, repair of bad bytes and
// the bytes its shares keep.
#include "memo/memo_text.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace qlx::memo {
namespace {

// Returns a copy, so a result does not point into the model's own buffer, which a later AppendLine
// or Clear may change.
std::string Text(const MemoText& text) { return std::string(text.View()); }

// One MemoText lives through all the rows, so each row's expected text and counts include what the
// rows before it added. The line count is the number of line feeds plus one, which is why an empty
// text already has one line.
TEST(MemoTextTest, LinesAreWhatLineFeedsSeparate) {
  MemoText text;
  EXPECT_EQ(1u, text.LineCount());
  EXPECT_EQ(0u, text.CharCount());
  struct Case {
    const char* name;
    std::string line;
    std::string text_after;
    std::size_t lines_after;
    std::size_t chars_after;
  };
  // The row "two\nlines" adds 9 characters and the closing feed, so 10 becomes 20, and two feeds
  // take the lines from 3 to 5. In the last row each of the three bad bytes turns into its own
  // U+FFFD: with the 'a' and the feed that is 5 characters, 31 to 36. That row's literal is split
  // because an 'a' right after \x82 would be read as another hex digit.
  const Case cases[] = {
      {"plain", "file.txt", "file.txt\n", 2, 9},
      {"empty", "", "file.txt\n\n", 3, 10},
      {"a line feed inside makes two lines", "two\nlines", "file.txt\n\ntwo\nlines\n", 5, 20},
      {"multi-byte characters count once", "caf\xc3\xa9\t\xe2\x82\xac",
       "file.txt\n\ntwo\nlines\ncaf\xc3\xa9\t\xe2\x82\xac\n", 6, 27},
      {"a Latin-1 byte becomes U+FFFD in its own line only", "x\xe9y",
       "file.txt\n\ntwo\nlines\ncaf\xc3\xa9\t\xe2\x82\xac\nx\xef\xbf\xbdy\n", 7, 31},
      {"a cut sequence and a lone continuation byte",
       "\xe2\x82"
       "a\x80",
       "file.txt\n\ntwo\nlines\ncaf\xc3\xa9\t\xe2\x82\xac\nx\xef\xbf\xbdy\n"
       "\xef\xbf\xbd\xef\xbf\xbd"
       "a\xef\xbf\xbd\n",
       8, 36},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    text.AppendLine(c.line);
    EXPECT_EQ(c.text_after, Text(text));
    EXPECT_EQ(c.lines_after, text.LineCount());
    EXPECT_EQ(c.chars_after, text.CharCount());
  }
  // Clear must bring back the state of a new text, one empty line and no characters, and leave the
  // object fit for further lines.
  text.Clear();
  EXPECT_EQ("", Text(text));
  EXPECT_EQ(1u, text.LineCount());
  EXPECT_EQ(0u, text.CharCount());
  text.AppendLine("again");
  EXPECT_EQ("again\n", Text(text));
}

TEST(MemoTextTest, OffsetsInBytesCharactersAndLines) {
  MemoText text;
  for (const char* line : {"\xc3\xa9t\xc3\xa9", "",
                           "a\xe2\x82\xac"
                           "b"})
    text.AppendLine(line);
  // "été\n\na€b\n": characters é t é \n \n a € b \n
  const std::size_t char_bytes[] = {0, 2, 3, 5, 6, 7, 8, 11, 12, 13};
  // Checks both directions on the same pairs, so the two conversions must be exact inverses at
  // character starts and at the end.
  for (std::size_t chr = 0; chr < std::size(char_bytes); ++chr) {
    SCOPED_TRACE("character " + std::to_string(chr));
    EXPECT_EQ(char_bytes[chr], text.ByteOfChar(chr));
    EXPECT_EQ(chr, text.CharOfByte(char_bytes[chr]));
  }
  EXPECT_EQ(13u, text.ByteOfChar(99)) << "past the end: the end";
  struct Line {
    std::size_t start_byte, start_char, end_byte, next_start;
  };
  const Line lines[] = {{0, 0, 5, 6}, {6, 4, 6, 7}, {7, 5, 12, 13}, {13, 9, 13, 13}};
  ASSERT_EQ(std::size(lines), text.LineCount());
  for (std::size_t i = 0; i < std::size(lines); ++i) {
    SCOPED_TRACE("line " + std::to_string(i));
    EXPECT_EQ(lines[i].start_byte, text.LineStartByte(i));
    EXPECT_EQ(lines[i].start_char, text.LineStartChar(i));
    EXPECT_EQ(lines[i].end_byte, text.LineEndByte(i));
    EXPECT_EQ(lines[i].next_start, text.NextLineStartByte(i));
    EXPECT_EQ(i, text.LineOfByte(lines[i].start_byte));
    EXPECT_EQ(i, text.LineOfByte(lines[i].end_byte));
  }
  EXPECT_EQ(8u, text.NextCharByte(7));
  EXPECT_EQ(11u, text.NextCharByte(8)) << "over a three-byte character";
  EXPECT_EQ(8u, text.PreviousCharByte(11));
  // Stepping stops at either end of the text instead of running past it.
  EXPECT_EQ(13u, text.NextCharByte(13));
  EXPECT_EQ(0u, text.PreviousCharByte(0));
}

// Every line goes through the one-pass check of its UTF-8 unless it holds a line feed or a byte
// that is not UTF-8; GLib's validation and repair are the oracle for both ways.
TEST(MemoTextTest, AppendedTextIsWhatGLibMakesValid) {
  // The sample with an embedded NUL is built with its length, 12, because a std::string made from
  // the bare literal would stop at the NUL.
  const std::string samples[] = {
      "plain ascii",
      "tab\tand\tmore",
      "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",  // two, three and four bytes
      "\xef\xbf\xbe noncharacter U+FFFE is valid",
      "\xf4\x8f\xbf\xbf last code point",
      "\xc0\x80 overlong NUL",
      "\xc1\xbf overlong",
      "\xe0\x80\xaf overlong three",
      "\xf0\x80\x80\xaf overlong four",
      "\xed\xa0\x80 surrogate",
      "\xf4\x90\x80\x80 past U+10FFFF",
      "\xf5\x80\x80\x80 no such lead",
      "cut at the end \xe2\x82",
      "lone \x80 continuation",
      std::string("embedded\0NUL", 12),
      "line\nfeed \xc3\xa9 inside",
      "\n",
  };
  // A fixed seed gives the same lines on each run, so a failing line can be met again.
  std::mt19937 random(7);
  // Drawn from one byte at a time, so multi-byte characters come out whole, cut or in the wrong
  // order by chance. The minus one in the draw below leaves out the literal's closing NUL.
  const char alphabet[] = "a\t\n\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xed\xa0\xc0\xf5\x80\xbf";
  std::vector<std::string> lines(std::begin(samples), std::end(samples));
  for (int i = 0; i < 2000; ++i) {
    std::string line;
    for (int n = int(random() % 12); n > 0; --n) line += alphabet[random() % (sizeof alphabet - 1)];
    lines.push_back(line);
  }
  MemoText text;
  std::string expected;
  for (const std::string& line : lines) {
    SCOPED_TRACE("line " + ::testing::PrintToString(line));
    text.AppendLine(line);
    // Given an explicit length, g_utf8_validate also refuses a NUL inside the line, so such a line
    // takes the repair branch, whose result can then be appended as a C string.
    if (g_utf8_validate(line.data(), gssize(line.size()), nullptr)) {
      expected += line;
    } else {
      gchar* valid = g_utf8_make_valid(line.data(), gssize(line.size()));
      expected += valid;
      g_free(valid);
    }
    expected += '\n';
    // The text keeps growing, so one wrong line would make every later comparison fail as well;
    // ASSERT stops at the first.
    ASSERT_EQ(expected, Text(text));
    ASSERT_EQ(std::size_t(g_utf8_strlen(expected.data(), gssize(expected.size()))),
              text.CharCount());
    ASSERT_EQ(std::size_t(std::count(expected.begin(), expected.end(), '\n')) + 1,
              text.LineCount());
  }
}

TEST(MemoTextTest, SharedBytesStayWhatTheyWere) {
  MemoText text;
  text.AppendLine("one");
  text.AppendLine("two");
  MemoText::Share all = text.ShareBytes(0, text.Bytes());
  // The second argument is an end offset, not a length: bytes 2 up to but not including 6 of
  // "one\ntwo\n" are "e\ntw".
  MemoText::Share middle = text.ShareBytes(2, 6);
  // Kept to show later that the share still reads from the same address, which equal contents
  // alone would not prove.
  const char* shared_at = all.View().data();

  text.AppendLine("three, appended to a shared text");
  text.AppendLine("four\nwith a line feed");
  EXPECT_EQ("one\ntwo\n", all.View());
  EXPECT_EQ("e\ntw", middle.View());
  EXPECT_EQ("one\ntwo\nthree, appended to a shared text\nfour\nwith a line feed\n", Text(text));

  text.Clear();
  text.AppendLine("a new listing");
  EXPECT_EQ("one\ntwo\n", all.View()) << "emptying the text leaves its shares alone";
  EXPECT_EQ("a new listing\n", Text(text));
  EXPECT_EQ(shared_at, all.View().data()) << "shared, never copied";

  MemoText::Share second = text.ShareBytes(0, text.Bytes());
  // Drops one share of the first text while `middle` still holds another, then empties the text
  // under `second`, which must keep its bytes.
  all = MemoText::Share();
  text.Clear();
  EXPECT_EQ("a new listing\n", second.View());
  EXPECT_EQ("", MemoText::Share().View());
}

// A text of tens of megabytes moves from the C library's heap into blocks of its own and grows
// several times there; a share taken on the way keeps reading the same bytes.
TEST(MemoTextTest, LargeTextKeepsEveryByteAsItGrows) {
  MemoText text;
  std::string expected;
  MemoText::Share early;
  for (int i = 0; expected.size() < (std::size_t{24} << 20); ++i) {
    std::string line = "/folder " + std::to_string(i) + "/" + std::string(std::size_t(i % 97), 'n');
    text.AppendLine(line);
    expected += line;
    expected += '\n';
    if (i == 1000) early = text.ShareBytes(0, text.Bytes());
  }
  ASSERT_EQ(expected.size(), text.Bytes());
  // Compared inside EXPECT_TRUE so that a failure does not print two strings of 24 MiB.
  EXPECT_TRUE(Text(text) == expected) << "the text differs from what was appended";
  EXPECT_TRUE(early.View() == std::string_view(expected).substr(0, early.View().size()));
  EXPECT_EQ(std::size_t(std::count(expected.begin(), expected.end(), '\n')) + 1, text.LineCount());
}

}  // namespace
}  // namespace qlx::memo

// The memo's text model alone, without a display: lines and offsets, repair of bad bytes, word
// boundaries and the width estimates that pick the widest lines.
#include "memo/memo_text.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace qlx::memo {
namespace {

std::string Text(const MemoText& text) { return std::string(text.View()); }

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
  EXPECT_EQ(13u, text.NextCharByte(13));
  EXPECT_EQ(0u, text.PreviousCharByte(0));
}

// Pango's word boundaries: runs of letters and digits make words; slashes, dots, tabs, dashes,
// colons and spaces split them and belong to none.
TEST(MemoTextTest, WordsAreThoseOfPango) {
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
    auto [start, end] = text.WordAround(c.at);
    EXPECT_EQ(c.selected, std::string(text.Slice(start, end)));
  }

  // Word by word forwards to the end of each word and backwards to the start of each.
  std::vector<std::size_t> ends;
  for (std::size_t at = 0; at < text.Bytes(); at = text.NextWordEnd(at)) ends.push_back(at);
  ends.push_back(text.NextWordEnd(text.Bytes()));
  const std::vector<std::size_t> expected_ends = {0,  5,  10, 15, 17, 22, 25, 30,
                                                  33, 36, 39, 42, 48, 54, 55};
  EXPECT_EQ(expected_ends, ends);
  std::vector<std::size_t> starts;
  for (std::size_t at = text.Bytes(); at > 0; at = text.PreviousWordStart(at)) starts.push_back(at);
  const std::vector<std::size_t> expected_starts = {55, 49, 43, 40, 37, 34, 31,
                                                    26, 23, 18, 16, 12, 6};
  EXPECT_EQ(expected_starts, starts);
  EXPECT_EQ(26u, text.NextWordStart(25));
  EXPECT_EQ(43u, text.NextWordStart(41)) << "over the line feed";
  EXPECT_EQ(42u, text.PreviousWordEnd(43));
  EXPECT_EQ(0u, text.PreviousWordEnd(3));

  EXPECT_TRUE(text.StartsWord(12));
  EXPECT_TRUE(text.EndsWord(15));
  EXPECT_TRUE(text.InsideWord(12));
  EXPECT_TRUE(text.InsideWord(13));
  EXPECT_FALSE(text.InsideWord(15)) << "the end of a word is not in it";
  EXPECT_FALSE(text.InsideWord(11));
}

// Every line goes through the one-pass check of its UTF-8 unless it holds a line feed or a byte
// that is not UTF-8; GLib's validation and repair are the oracle for both ways.
TEST(MemoTextTest, AppendedTextIsWhatGLibMakesValid) {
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
  std::mt19937 random(7);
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
    if (g_utf8_validate(line.data(), gssize(line.size()), nullptr)) {
      expected += line;
    } else {
      gchar* valid = g_utf8_make_valid(line.data(), gssize(line.size()));
      expected += valid;
      g_free(valid);
    }
    expected += '\n';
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
  MemoText::Share middle = text.ShareBytes(2, 6);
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
  EXPECT_TRUE(Text(text) == expected) << "the text differs from what was appended";
  EXPECT_TRUE(early.View() == std::string_view(expected).substr(0, early.View().size()));
  EXPECT_EQ(std::size_t(std::count(expected.begin(), expected.end(), '\n')) + 1, text.LineCount());
}

bool IsControl(char32_t c) { return c < 0x20 || c == 0x7F; }

/// Every character as wide as its code point modulo 7 plus 1 (a digit 0 is 7 wide, so columns
/// are 14 apart, a pushed field 7 past the one before, a column at most 1120 wide), or `box`
/// for a control character when set (a font draws those as boxes); counts calls.
class FakeAdvances : public MemoAdvances {
 public:
  int Advance(char32_t c) override {
    ++asked;
    return Width(c);
  }
  long Width(char32_t c) const { return box != 0 && IsControl(c) ? box : long(c % 7) + 1 + extra; }
  long Separation() const { return Width(U'0'); }
  int asked = 0;
  int extra = 0;
  int box = 0;
};

std::u32string Decode(const std::string& line) {
  gunichar* decoded = g_utf8_to_ucs4_fast(line.data(), glong(line.size()), nullptr);
  std::u32string wide(reinterpret_cast<const char32_t*>(decoded));
  g_free(decoded);
  return wide;
}

/// The width of each of the line's fields, by the advances above: every field, however many.
std::vector<long> FieldWidths(const std::string& line, const FakeAdvances& advances) {
  std::vector<long> widths{0};
  for (char32_t c : Decode(line)) {
    if (c == U'\t') {
      widths.push_back(0);
    } else {
      widths.back() += advances.Width(c);
    }
  }
  return widths;
}

/// Checks every column's candidates against widths worked out here from `lines` (the text's
/// lines, by number): for each kind of line (its number of fields, lines of more than eight
/// counting as eight) and each column, the kCandidates lines of largest width of their fields
/// from that column on, with a separation between fields.
void ExpectCandidates(const MemoText& text, const std::vector<std::string>& lines,
                      const FakeAdvances& advances) {
  constexpr std::size_t kKinds = MemoText::kMaxFields;
  // tails[fields - 1][column]: the width from that column on, by line.
  std::vector<std::vector<std::vector<std::pair<long, std::size_t>>>> tails(kKinds);
  for (std::size_t fields = 1; fields <= kKinds; ++fields) tails[fields - 1].resize(fields);
  for (std::size_t line = 0; line < lines.size(); ++line) {
    if (lines[line].empty()) continue;
    std::vector<long> widths = FieldWidths(lines[line], advances);
    const std::size_t fields = std::min(widths.size(), kKinds);
    for (std::size_t column = 0; column < fields; ++column) {
      long tail = 0;
      for (std::size_t k = column; k < widths.size(); ++k) tail += widths[k];
      tail += long(widths.size() - 1 - column) * advances.Separation();
      tails[fields - 1][column].push_back({tail, line});
    }
  }
  for (std::size_t fields = 1; fields <= kKinds; ++fields) {
    for (std::size_t column = 0; column < fields; ++column) {
      SCOPED_TRACE(std::to_string(fields) + " fields, from column " + std::to_string(column));
      auto& all = tails[fields - 1][column];
      std::vector<long> expected;
      for (const auto& tail : all) expected.push_back(tail.first);
      std::sort(expected.rbegin(), expected.rend());
      expected.resize(std::min(expected.size(), MemoText::kCandidates));
      std::vector<long> got;
      for (const MemoText::Candidate& c : text.Candidates(fields, column)) {
        got.push_back(c.width);
        auto of_line = std::find_if(all.begin(), all.end(),
                                    [&](const auto& tail) { return tail.second == c.line; });
        ASSERT_NE(all.end(), of_line) << "line " << c.line << " is not of this kind";
        EXPECT_EQ(of_line->first, c.width) << "line " << c.line;
      }
      std::sort(got.rbegin(), got.rend());
      EXPECT_EQ(expected, got);
    }
  }
}

std::size_t CandidateCount(const MemoText& text) {
  std::size_t count = 0;
  for (std::size_t fields = 1; fields <= MemoText::kMaxFields; ++fields) {
    for (std::size_t column = 0; column < fields; ++column) {
      count += text.Candidates(fields, column).size();
    }
  }
  return count;
}

TEST(MemoTextTest, WidestLinesAreAmongTheCandidates) {
  MemoText text;
  FakeAdvances advances;
  text.AppendLine("before any advances: not estimated");
  EXPECT_EQ(0u, CandidateCount(text));
  text.SetAdvances(&advances);

  // 200 lines of growing length in a shuffled order, some with a second field; the widest by
  // the advances above must be the candidates, whatever the order they came in.
  std::vector<std::string> lines{""};
  for (int i = 0; i < 200; ++i) {
    std::string line(std::size_t((i * 73) % 200), 'a');
    if (i % 5 == 0) line += "\t\xc3\xa9" + std::string(std::size_t(i % 11), 'b');
    text.AppendLine(line);
    lines.push_back(line);
  }
  ExpectCandidates(text, lines, advances);
  EXPECT_LE(advances.asked, 129) << "each character is measured once";

  // A new font: every line is estimated again.
  std::uint64_t version = text.CandidatesVersion();
  advances.extra = 1;
  text.Remeasure();
  EXPECT_NE(version, text.CandidatesVersion());
  ExpectCandidates(text, lines, advances);

  text.Clear();
  EXPECT_EQ(0u, CandidateCount(text));
}

// The estimate takes printable ASCII eight bytes at a time and everything else one character
// at a time; lines that mix both at every alignment must still sum every character once, in
// the field it belongs to.
TEST(MemoTextTest, EstimatesCountEveryCharacterOnce) {
  const std::string pieces[] = {
      "a", "Q",        "~", " ", "/", "\t", "\x01",         "\x1f",      "\x7f",
      "9", "\xc3\xa9", ".", "-", "_", "Z",  "\xe2\x82\xac", "~~~~~~~~~", "\xf0\x9f\x98\x80"};
  std::mt19937 random(11);
  FakeAdvances advances;
  MemoText text;
  text.SetAdvances(&advances);
  for (int group = 0; group < 40; ++group) {
    text.Clear();
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < MemoText::kCandidates; ++i) {
      std::string line = "x";
      for (int n = int(random() % 40); n > 0; --n) line += pieces[random() % std::size(pieces)];
      lines.push_back(line);
      text.AppendLine(line);
    }
    ExpectCandidates(text, lines, advances);
  }
}

// Every line of a listing is measured, and the widest from each column on must all be found,
// however their width is made: many narrow or wide characters, many fields or few, control
// characters drawn as boxes as wide as the widest letter or far wider, characters beyond ASCII.
TEST(MemoTextTest, WidestOfManyLinesAreFoundWhateverTheyHold) {
  // Every other line takes only the first ten pieces, the ASCII ones.
  const std::string pieces[] = {"\t",   "\t\t\t",   "a",
                                "f",    "ffffffff", "\x01",
                                "\x1f", "\x7f",     std::string(8, '\x7f'),
                                "/",    "\xc3\xa9", "\xe2\x82\xac"};
  for (int box : {0, 60}) {
    SCOPED_TRACE("boxes " + std::to_string(box) + " wide");
    std::mt19937 random(5);
    FakeAdvances advances;
    advances.box = box;
    MemoText text;
    text.SetAdvances(&advances);
    std::vector<std::string> lines;
    for (int i = 0; i < 5000; ++i) {
      std::string line = "x";
      const std::size_t kinds = i % 2 == 0 ? 10 : std::size(pieces);
      for (int n = int(random() % 30); n > 0; --n) line += pieces[random() % kinds];
      text.AppendLine(line);
      lines.push_back(line);
    }
    ExpectCandidates(text, lines, advances);
  }
}

// Columns: each as wide as the widest field in it, up to the cap, for each kind of line apart.
TEST(MemoTextTest, ColumnsTakeTheWidestFieldOfTheirKindUpToTheCap) {
  FakeAdvances advances;  // 'a' 7, 'b' 1, '0' 7: columns 14 apart, at most 1120 wide
  MemoText text;
  text.SetAdvances(&advances);
  struct Step {
    const char* name;
    std::string line;
    std::vector<long> starts_of_four;  // where each column of four-field lines starts after it
    std::vector<long> starts_of_five;
  };
  const std::string kTooLong(200, 'a');  // 1400 wide
  const Step steps[] = {
      {"the first line sets the columns", "aa\tbbb\t0\t0", {0, 28, 45, 66}, {0, 14, 28, 42, 56}},
      {"a narrower line changes nothing", "a\tb\t0\t0", {0, 28, 45, 66}, {0, 14, 28, 42, 56}},
      {"a wider field widens its column only",
       "a\tbbbbb\t0\t0",
       {0, 28, 47, 68},
       {0, 14, 28, 42, 56}},
      {"a name holding a tab makes a line of its own kind",
       "a\ta\tbbbbbbbbbb\t0\t0",
       {0, 28, 47, 68},
       {0, 21, 42, 66, 87}},
      {"a line of fewer fields changes nothing",
       "aaaaaaaaaa",
       {0, 28, 47, 68},
       {0, 21, 42, 66, 87}},
      {"the last field has no column",
       "a\tb\t0\t" + kTooLong,
       {0, 28, 47, 68},
       {0, 21, 42, 66, 87}},
      {"a column stops at the cap",
       kTooLong + "\tb\t0\t0",
       {0, 1134, 1153, 1174},
       {0, 21, 42, 66, 87}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    text.AppendLine(step.line);
    std::vector<long> four;
    for (std::size_t k = 0; k < 4; ++k) four.push_back(text.ColumnStart(4, k));
    EXPECT_EQ(step.starts_of_four, four);
    std::vector<long> five;
    for (std::size_t k = 0; k < 5; ++k) five.push_back(text.ColumnStart(5, k));
    EXPECT_EQ(step.starts_of_five, five);
  }
  EXPECT_EQ(14, text.ColumnGap());
  EXPECT_EQ(7, text.FieldSeparation());
  EXPECT_EQ(1120, text.ColumnCap());
  // A new font sizes the columns again.
  advances.extra = 1;
  text.Remeasure();
  EXPECT_EQ(16, text.ColumnGap());
  EXPECT_EQ(1280, text.ColumnCap());
  EXPECT_EQ(1280 + 16, text.ColumnStart(4, 1));
  text.Clear();
  EXPECT_EQ(3 * 16, text.ColumnStart(4, 3)) << "empty columns: only the gaps between them";
}

// One field in twenty, the widest, is left out of its column's width: a few long names do not
// push the other fields of every line far to the right.
TEST(MemoTextTest, TheWidestFieldInTwentyMayBeWiderThanItsColumn) {
  FakeAdvances advances;  // 'a' 7, '0' 7: a gap of 14
  MemoText text;
  text.SetAdvances(&advances);
  struct Step {
    const char* name;
    int lines;
    std::string line;
    long second_column;
  };
  const Step steps[] = {
      {"one line: its name is the column", 1, std::string(50, 'a') + "	0", 350 + 14},
      {"nineteen lines: every name counts", 18, "aaa	0", 350 + 14},
      {"twenty: the widest is left out, the column ends at the next digit", 1, "aaa	0",
       28 + 14},
      {"a second wider name: one too many left out", 1, "aaaaa	0", 35 + 7 + 14},
      {"forty lines: two may be wider", 19, "a\t0", 28 + 14},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    for (int i = 0; i < step.lines; ++i) text.AppendLine(step.line);
    EXPECT_EQ(step.second_column, text.ColumnStart(2, 1));
  }
}

}  // namespace
}  // namespace qlx::memo

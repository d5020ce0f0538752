// The columns of a memo's text, without a display: the width estimates of the lines appended to
// a MemoText, the columns their fields are drawn in and the candidates for the widest line.
#include "memo/memo_columns.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "memo/memo_text.h"

namespace qlx::memo {
namespace {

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
  constexpr std::size_t kKinds = MemoColumns::kMaxFields;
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
      expected.resize(std::min(expected.size(), MemoColumns::kCandidates));
      std::vector<long> got;
      for (const MemoColumns::Candidate& c : text.Columns().Candidates(fields, column)) {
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
  for (std::size_t fields = 1; fields <= MemoColumns::kMaxFields; ++fields) {
    for (std::size_t column = 0; column < fields; ++column) {
      count += text.Columns().Candidates(fields, column).size();
    }
  }
  return count;
}

TEST(MemoColumnsTest, WidestLinesAreAmongTheCandidates) {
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
  std::uint64_t version = text.Columns().CandidatesVersion();
  advances.extra = 1;
  text.Remeasure();
  EXPECT_NE(version, text.Columns().CandidatesVersion());
  ExpectCandidates(text, lines, advances);

  text.Clear();
  EXPECT_EQ(0u, CandidateCount(text));
}

// A line holding line feeds or bytes that are not UTF-8 is repaired and split first; each of
// its pieces is a line of the text and is estimated like any other, as GLib repaired it.
TEST(MemoColumnsTest, RepairedAndSplitLinesAreEstimatedToo) {
  const std::string appended[] = {
      "short",
      "two\tfields\nand a much longer second piece\tb",
      "x\xe9y\tLatin-1 " + std::string(40, 'w'),
      std::string("a NUL\0inside\t", 13) + std::string(50, 'q'),
      "\xe2\x82 cut\n\n\xc3\xa9\t\xe2\x82\xac\t0",
  };
  FakeAdvances advances;
  MemoText text;
  text.SetAdvances(&advances);
  std::vector<std::string> lines;
  for (const std::string& line : appended) {
    text.AppendLine(line);
    gchar* valid = g_utf8_make_valid(line.data(), gssize(line.size()));
    std::string repaired = valid;
    g_free(valid);
    for (std::size_t from = 0;;) {
      std::size_t feed = repaired.find('\n', from);
      lines.push_back(repaired.substr(from, feed - from));
      if (feed == std::string::npos) break;
      from = feed + 1;
    }
  }
  ASSERT_EQ(lines.size() + 1, text.LineCount());
  ExpectCandidates(text, lines, advances);
}

// The estimate takes printable ASCII eight bytes at a time and everything else one character
// at a time; lines that mix both at every alignment must still sum every character once, in
// the field it belongs to.
TEST(MemoColumnsTest, EstimatesCountEveryCharacterOnce) {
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
    for (std::size_t i = 0; i < MemoColumns::kCandidates; ++i) {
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
TEST(MemoColumnsTest, WidestOfManyLinesAreFoundWhateverTheyHold) {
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
TEST(MemoColumnsTest, ColumnsTakeTheWidestFieldOfTheirKindUpToTheCap) {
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
    for (std::size_t k = 0; k < 4; ++k) four.push_back(text.Columns().ColumnStart(4, k));
    EXPECT_EQ(step.starts_of_four, four);
    std::vector<long> five;
    for (std::size_t k = 0; k < 5; ++k) five.push_back(text.Columns().ColumnStart(5, k));
    EXPECT_EQ(step.starts_of_five, five);
  }
  EXPECT_EQ(14, text.Columns().ColumnGap());
  EXPECT_EQ(7, text.Columns().FieldSeparation());
  EXPECT_EQ(1120, text.Columns().ColumnCap());
  // A new font sizes the columns again.
  advances.extra = 1;
  text.Remeasure();
  EXPECT_EQ(16, text.Columns().ColumnGap());
  EXPECT_EQ(1280, text.Columns().ColumnCap());
  EXPECT_EQ(1280 + 16, text.Columns().ColumnStart(4, 1));
  text.Clear();
  EXPECT_EQ(3 * 16, text.Columns().ColumnStart(4, 3))
      << "empty columns: only the gaps between them";
}

// One field in twenty, the widest, is left out of its column's width: a few long names do not
// push the other fields of every line far to the right.
TEST(MemoColumnsTest, TheWidestFieldInTwentyMayBeWiderThanItsColumn) {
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
    EXPECT_EQ(step.second_column, text.Columns().ColumnStart(2, 1));
  }
}

}  // namespace
}  // namespace qlx::memo

// MemoColumns: the columns a memo's lines' tab-separated fields are drawn in, and the lines that
// may be the widest once drawn so. Widths are estimates, sums of per-character advances; nothing
// here lays out text or needs a display.
#ifndef QLX_MEMO_MEMO_COLUMNS_H_
#define QLX_MEMO_MEMO_COLUMNS_H_

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <unordered_map>

namespace qlx::memo {

/// The advance widths a memo's lines are estimated with, in the units of whoever draws them.
class MemoAdvances {
 public:
  virtual ~MemoAdvances() = default;
  /// The advance of `c` drawn alone. Asked once per character until the next ForgetAdvances.
  virtual int Advance(char32_t c) = 0;
};

/// A line's fields are what its tabs separate. Lines with the same number of fields (up to
/// kMaxFields; lines with more count as kMaxFields) share their columns: field k starts at
/// ColumnStart(fields, k), the sum of the widths of the columns before it and a ColumnGap()
/// after each. A column is as wide as the widest of its fields once the widest one in
/// kOutlierShare of them (rounded down) is left out (then to a whole digit's width above it),
/// and never wider than ColumnCap(): a few very long names or paths do not push every line's
/// later fields out of sight. A field wider than its column pushes the rest of its own line to
/// the right, so that the next field starts FieldSeparation() after it; fields past the
/// kMaxFields-th follow at that distance too. Only lines of one kind are aligned by each other:
/// a name holding a tab makes its line one of more fields, which never changes the columns of
/// the others.
///
/// Lines are known by their numbers: the columns keep no text, only what Scan measured of each
/// line that was recorded.
class MemoColumns {
 public:
  /// A line that may be the widest: an estimated width and its number.
  struct Candidate {
    long width;
    std::size_t line;
  };
  // The widest line is found among this many lines of largest estimated width. An estimate sums
  // the advances of the characters taken alone; shaping (kerning, ligatures) moves a line's real
  // width by a few per cent at most, so the widest line is always among the widest estimates.
  static constexpr std::size_t kCandidates = 32;
  /// Lines of more fields than this share the columns of lines of this many.
  static constexpr std::size_t kMaxFields = 8;
  /// One field in this many, the widest, may be wider than its column.
  static constexpr std::size_t kOutlierShare = 20;
  /// Columns are sized in digits (the advance of '0'), the characters of sizes and dates: this
  /// many between two columns. A field pushed by a wide one keeps half of it.
  static constexpr long kGapDigits = 2;
  /// The widest a column gets, in digits.
  static constexpr long kCapDigits = 160;

  /// The estimated widths of a line's fields; past kMaxFields fields the last holds the rest of
  /// the line, each further field FieldSeparation() after the one before. No fields: the line
  /// was not estimated (it is empty, or there are no advances).
  struct FieldWidths {
    std::array<long, kMaxFields> width;
    std::size_t fields;
  };

  /// Where widths come from; null (the start) estimates nothing. Not owned; must outlive its use.
  void SetAdvances(MemoAdvances* advances) noexcept {
    advances_ = advances;
    ascii_measured_ = false;
  }
  bool HasAdvances() const noexcept { return advances_ != nullptr; }

  /// One pass over `line`: checks that it is well-formed UTF-8 (what GLib takes as valid)
  /// without a line feed or a NUL, counts its characters into `chars` and sums its fields'
  /// advances into `widths`. @return false, with `widths` and `chars` of no use, when it is
  /// not. Throws std::bad_alloc.
  bool Scan(std::string_view line, FieldWidths& widths, std::size_t& chars);
  /// Counts the fields of line number `line` in their columns and keeps the line if it may be
  /// among the widest. Nothing for a line that was not estimated.
  void Record(const FieldWidths& widths, std::size_t line) noexcept;
  /// Forgets every line recorded.
  void ForgetLines() noexcept;
  /// The advances changed (a new font): forgets the ones known, and every line recorded.
  void ForgetAdvances() noexcept;

  /// The kind of columns a line with `tabs` tabs is laid out in: its number of fields, at most
  /// kMaxFields.
  static std::size_t FieldsOfTabs(std::size_t tabs) noexcept {
    return std::min(tabs + 1, kMaxFields);
  }
  /// Where field `column` (0 to fields - 1) of lines of `fields` fields starts, in the units of
  /// the advances, when no field before it is wider than its column.
  long ColumnStart(std::size_t fields, std::size_t column) const noexcept;
  /// Space between a column's width and the next column.
  long ColumnGap() const noexcept { return column_gap_; }
  /// The widest a column gets, however wide its widest field.
  long ColumnCap() const noexcept { return column_cap_; }
  /// The least space between a field and the next on any line: a field wider than its column
  /// pushes the next this far from its end.
  long FieldSeparation() const noexcept { return column_gap_ / 2; }

  /// The lines of `fields` fields that may be the widest once laid out in columns, in no order,
  /// with the estimated width of their fields from `column` on (those fields and the
  /// separations between them): the ones of largest such width. A line laid out in columns is
  /// as wide as the largest ColumnStart(fields, k) plus that width from k on, over k, so the
  /// widest line is among these for some `column`.
  std::span<const Candidate> Candidates(std::size_t fields, std::size_t column) const noexcept {
    const Tails& tails = tails_[fields - 1][column];
    return {tails.best.data(), tails.count};
  }
  /// Changes whenever Candidates or a ColumnStart does.
  std::uint64_t CandidatesVersion() const noexcept { return candidates_version_; }

 private:
  void MeasureAscii();
  int AdvanceOf(char32_t c);

  MemoAdvances* advances_ = nullptr;
  // Advances of the ASCII characters; -1 marks those that a line needs to look at: a line feed,
  // a tab and NUL (which is no valid text).
  std::array<int, 128> ascii_advance_{};
  bool ascii_measured_ = false;
  long digit_ = 1;
  long column_gap_ = 0;
  long column_cap_ = 0;
  std::unordered_map<char32_t, int> advance_;

  /// The lines of largest width from one column on.
  struct Tails {
    std::array<Candidate, kCandidates> best;
    std::size_t count = 0;
    // The smallest width among them once there are kCandidates.
    long narrowest = 0;
    /// @return whether it became one of them.
    bool Offer(long width, std::size_t line) noexcept;
  };
  // [fields - 1][column]
  std::array<std::array<Tails, kMaxFields>, kMaxFields> tails_{};

  // The widths of one column's fields, counted by whole digits of width (the last count holds
  // those at the cap and wider), and the count that a column's width is taken from.
  static constexpr std::size_t kWidthCounts = std::size_t(kCapDigits) + 1;
  struct Column {
    std::array<std::uint32_t, kWidthCounts> count{};
    std::size_t fields = 0;
    long widest = 0;
    // The first count that at most one field in kOutlierShare is above, and how many are.
    std::size_t quantile = 0;
    std::size_t above = 0;
    /// Counts a field `width` wide. @return the column's width.
    long Add(long width, long digit, long cap) noexcept;
  };
  // [fields - 1][column], and the width each gives its column.
  std::array<std::array<Column, kMaxFields - 1>, kMaxFields> columns_{};
  std::array<std::array<long, kMaxFields>, kMaxFields> column_width_{};
  std::uint64_t candidates_version_ = 0;
};

}  // namespace qlx::memo

#endif  // QLX_MEMO_MEMO_COLUMNS_H_

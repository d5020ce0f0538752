// MemoText: the text of a memo without any widget: one UTF-8 buffer, an index of its line starts
// (byte and character offsets), conversions between the two, word and line boundaries, the
// columns its lines' tab-separated fields are drawn in, and the lines that may be the widest.
// Nothing here lays out text or needs a display; the word boundaries are Pango's, which it
// computes from the text alone.
#ifndef QLX_MEMO_MEMO_TEXT_H_
#define QLX_MEMO_MEMO_TEXT_H_

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "memo/grow_buffer.h"

namespace qlx::memo {

/// The advance widths a memo's lines are estimated with, in the units of whoever draws them.
class MemoAdvances {
 public:
  virtual ~MemoAdvances() = default;
  /// The advance of `c` drawn alone. Asked once per character until the next Remeasure.
  virtual int Advance(char32_t c) = 0;
};

/// Valid UTF-8 text made of lines. Offsets are byte offsets into the text unless named
/// characters. Lines are what line feeds separate, so there is always one more line than line
/// feeds, and text ending in a line feed has an empty last line.
///
/// Columns. A line's fields are what its tabs separate. Lines with the same number of fields
/// (up to kMaxFields; lines with more count as kMaxFields) share their columns: field k starts
/// at ColumnStart(fields, k), the sum of the widths of the columns before it and a ColumnGap()
/// after each. A column is as wide as the widest of its fields once the widest one in
/// kOutlierShare of them (rounded down) is left out (then to a whole digit's width above it),
/// and never wider than ColumnCap(): a few very long names or paths do not push every line's
/// later fields out of sight. A field wider than its column pushes the rest of its own line to
/// the right, so that the next field starts FieldSeparation() after it; fields past the
/// kMaxFields-th follow at that distance too. Only lines of one kind are aligned by each other:
/// a name holding a tab makes its line one of more fields, which never changes the columns of
/// the others.
class MemoText {
 public:
  struct LineStart {
    std::size_t byte;
    std::size_t chr;
  };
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

  /// Empty text. Throws std::bad_alloc.
  MemoText();
  MemoText(const MemoText&) = delete;
  MemoText& operator=(const MemoText&) = delete;

  /// Adds `line` and a line feed at the end. Bytes that are not valid UTF-8 are replaced by
  /// U+FFFD first, in this line only. A line feed inside `line` ends a line of the text. On
  /// failure (std::bad_alloc) the text is as it was.
  void AppendLine(std::string_view line);
  /// Removes all text and gives its memory back.
  void Clear() noexcept;

  /// Where widths come from; null (the start) estimates nothing. Not owned; must outlive its use.
  void SetAdvances(MemoAdvances* advances) noexcept {
    advances_ = advances;
    ascii_measured_ = false;
  }
  /// The advances changed (a new font): forgets the ones known and estimates every line again.
  void Remeasure();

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

  const char* Data() const noexcept { return text_ ? text_->data() : nullptr; }
  std::size_t Bytes() const noexcept { return text_ ? text_->size() : 0; }
  std::string_view View() const noexcept { return {Data(), Bytes()}; }
  std::string_view Slice(std::size_t from, std::size_t to) const noexcept {
    return {Data() + from, to - from};
  }

  /// Bytes of the text kept as they are for as long as the share lives, whatever the text does
  /// meanwhile, at no copy: the text never changes a byte once appended; it only appends after
  /// it (its buffer may move, and a share reads it where it is) or lets go of the whole buffer
  /// (Clear), which then lives on for its shares.
  class Share {
   public:
    Share() = default;
    std::string_view View() const noexcept {
      return bytes_ ? std::string_view(bytes_->data() + from_, to_ - from_) : std::string_view();
    }

   private:
    friend class MemoText;
    Share(std::shared_ptr<const GrowBuffer<char>> bytes, std::size_t from, std::size_t to)
        : bytes_(std::move(bytes)), from_(from), to_(to) {}
    std::shared_ptr<const GrowBuffer<char>> bytes_;
    std::size_t from_ = 0;
    std::size_t to_ = 0;
  };
  /// Shares bytes `from` to `to`.
  Share ShareBytes(std::size_t from, std::size_t to) const noexcept { return {text_, from, to}; }

  std::size_t LineCount() const noexcept { return lines_.size(); }
  std::size_t CharCount() const noexcept { return lines_.back().chr; }
  std::size_t LineStartByte(std::size_t line) const noexcept { return lines_[line].byte; }
  std::size_t LineStartChar(std::size_t line) const noexcept { return lines_[line].chr; }
  /// End of the line's text, before its line feed.
  std::size_t LineEndByte(std::size_t line) const noexcept {
    return line + 1 < lines_.size() ? lines_[line + 1].byte - 1 : Bytes();
  }
  /// Start of the next line, or the end of the text for the last line.
  std::size_t NextLineStartByte(std::size_t line) const noexcept {
    return line + 1 < lines_.size() ? lines_[line + 1].byte : Bytes();
  }
  std::size_t LineOfByte(std::size_t byte) const noexcept;
  std::size_t CharOfByte(std::size_t byte) const noexcept;
  /// The byte offset of character `chr`; the end of the text past the last character.
  std::size_t ByteOfChar(std::size_t chr) const noexcept;
  /// The next and the previous character boundary (the end and the start stay).
  std::size_t NextCharByte(std::size_t byte) const noexcept;
  std::size_t PreviousCharByte(std::size_t byte) const noexcept;

  /// Pango's word boundaries, within the line holding `byte`.
  bool StartsWord(std::size_t byte) const;
  bool EndsWord(std::size_t byte) const;
  /// Whether `byte` is in a word or at its start (not at its end), as a text view counts it.
  bool InsideWord(std::size_t byte) const;
  /// What a double click selects: the word around `byte`, or else the one character there
  /// (nothing at the end of a line).
  std::pair<std::size_t, std::size_t> WordAround(std::size_t byte) const;
  /// The first word end after `byte`, over following lines if need be; the end of the text if
  /// none follows.
  std::size_t NextWordEnd(std::size_t byte) const;
  /// The last word start before `byte`, over earlier lines if need be; 0 if none comes before.
  std::size_t PreviousWordStart(std::size_t byte) const;
  /// The first word start after `byte`, or the end of the text.
  std::size_t NextWordStart(std::size_t byte) const;
  /// The last word end before `byte`, or 0.
  std::size_t PreviousWordEnd(std::size_t byte) const;

 private:
  /// The buffer of the text's bytes, made when the text is empty. Throws std::bad_alloc.
  GrowBuffer<char>& TextBytes();
  bool AppendPlainLine(std::string_view line);
  void AppendPieces(std::string_view line);
  /// The estimated widths of a line's fields; past kMaxFields fields the last holds the rest of
  /// the line, each further field FieldSeparation() after the one before.
  struct FieldWidths {
    std::array<long, kMaxFields> width;
    std::size_t fields;
  };
  void MeasureAscii();
  FieldWidths Measure(const char* p, std::size_t length);
  void Record(const FieldWidths& measured, std::size_t line) noexcept;
  int AdvanceOf(char32_t c);
  void ForgetCandidates() noexcept;

  // The text: valid UTF-8, every appended line ended by a line feed; null while empty. Shares
  // may hold it too (see Share).
  std::shared_ptr<GrowBuffer<char>> text_;
  // lines_[i] is where line i starts; there is always one more entry than line feeds.
  GrowBuffer<LineStart> lines_;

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
  static constexpr std::size_t kWidthCounts = 161;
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

#endif  // QLX_MEMO_MEMO_TEXT_H_

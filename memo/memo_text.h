// MemoText: the text of a memo without any widget: one UTF-8 buffer, an index of its line starts
// (byte and character offsets), conversions between the two, and the columns its lines'
// tab-separated fields are drawn in (MemoColumns). Nothing here lays out text or needs a
// display.
#ifndef QLX_MEMO_MEMO_TEXT_H_
#define QLX_MEMO_MEMO_TEXT_H_

#include <cstddef>
#include <memory>
#include <string_view>
#include <utility>

#include "memo/grow_buffer.h"
#include "memo/memo_columns.h"

namespace qlx::memo {

/// Valid UTF-8 text made of lines. Offsets are byte offsets into the text unless named
/// characters. Lines are what line feeds separate, so there is always one more line than line
/// feeds, and text ending in a line feed has an empty last line.
///
/// The widths of each line's fields are estimated as it is appended (Columns).
class MemoText {
 public:
  struct LineStart {
    std::size_t byte;
    std::size_t chr;
  };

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
  void SetAdvances(MemoAdvances* advances) noexcept { columns_.SetAdvances(advances); }
  /// The advances changed (a new font): forgets the ones known and estimates every line again.
  void Remeasure();
  /// The columns of the lines appended so far, and the lines that may be the widest.
  const MemoColumns& Columns() const noexcept { return columns_; }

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

 private:
  /// The buffer of the text's bytes, made when the text is empty. Throws std::bad_alloc.
  GrowBuffer<char>& TextBytes();
  bool AppendPlainLine(std::string_view line);
  void AppendPieces(std::string_view line);

  // The text: valid UTF-8, every appended line ended by a line feed; null while empty. Shares
  // may hold it too (see Share).
  std::shared_ptr<GrowBuffer<char>> text_;
  // lines_[i] is where line i starts; there is always one more entry than line feeds.
  GrowBuffer<LineStart> lines_;

  MemoColumns columns_;
};

}  // namespace qlx::memo

#endif  // QLX_MEMO_MEMO_TEXT_H_

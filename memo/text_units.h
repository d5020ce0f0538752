// The text units around an offset of a memo's text (characters, words, lines) as a read-only
// text view's accessible reports them, step for step, so that a screen reader reads the memo as
// it read the text view. Plain C++ over MemoText: no widget, no accessibility toolkit.
#ifndef QLX_MEMO_TEXT_UNITS_H_
#define QLX_MEMO_TEXT_UNITS_H_

#include <cstddef>

#include "memo/memo_text.h"

namespace qlx::memo::text_units {

/// Which unit: the one before the offset, the one at it, or the one after it.
enum class Where { kBefore, kAt, kAfter };

/// How units are delimited: each character; words by Pango's word boundaries, from a word's
/// start to the next one's or from a word's end to the next one's; lines as the memo shows them
/// (it never wraps), from a line's start to the next one's or from a line's end to the next
/// one's.
enum class Boundary { kChar, kWordStart, kWordEnd, kLineStart, kLineEnd };

/// A unit: byte offsets of its start and its end.
struct Span {
  std::size_t start;
  std::size_t end;
  bool operator==(const Span&) const = default;
};

/// The unit `where` the byte offset `at` (a character boundary of `text`), delimited by
/// `boundary`.
Span Unit(const MemoText& text, Where where, Boundary boundary, std::size_t at);

}  // namespace qlx::memo::text_units

#endif  // QLX_MEMO_TEXT_UNITS_H_

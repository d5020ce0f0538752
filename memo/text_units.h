// The text units of a memo's text: its words, by Pango's boundaries (`pango_get_log_attrs`), the
// same for a double click, Ctrl+arrows and the screen reader; and the units around an offset
// (characters, words, lines) as a read-only text view's accessible reports them, step for step,
// so that a screen reader reads the memo as it read the text view. Plain C++ and Pango over
// MemoText: no widget, no accessibility toolkit.
#ifndef QLX_MEMO_TEXT_UNITS_H_
#define QLX_MEMO_TEXT_UNITS_H_

#include <cstddef>
#include <utility>

#include "memo/memo_text.h"

namespace qlx::memo::text_units {

// Words. Offsets are byte offsets of `text` on character boundaries; a word never spans a line
// feed.

/// Pango's word boundaries, within the line holding `byte`.
bool StartsWord(const MemoText& text, std::size_t byte);
bool EndsWord(const MemoText& text, std::size_t byte);
/// Whether `byte` is in a word or at its start (not at its end), as a text view counts it.
bool InsideWord(const MemoText& text, std::size_t byte);
/// What a double click selects: the word around `byte`, or else the one character there
/// (nothing at the end of a line).
std::pair<std::size_t, std::size_t> WordAround(const MemoText& text, std::size_t byte);
/// The first word end after `byte`, over following lines if need be; the end of the text if
/// none follows.
std::size_t NextWordEnd(const MemoText& text, std::size_t byte);
/// The last word start before `byte`, over earlier lines if need be; 0 if none comes before.
std::size_t PreviousWordStart(const MemoText& text, std::size_t byte);
/// The first word start after `byte`, or the end of the text.
std::size_t NextWordStart(const MemoText& text, std::size_t byte);
/// The last word end before `byte`, or 0.
std::size_t PreviousWordEnd(const MemoText& text, std::size_t byte);

// Units around an offset, as a screen reader asks for them.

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

#include "memo/text_units.h"

#include <glib.h>
#include <pango/pango.h>

#include <string_view>
#include <vector>

namespace qlx::memo::text_units {
namespace {

/// Pango's break attributes for one line of text: one per character position, the end included.
class LineBreaks {
 public:
  LineBreaks(const MemoText& text, std::size_t line)
      : start_(text.LineStartByte(line)), line_(text.Slice(start_, text.LineEndByte(line))) {
    glong chars = g_utf8_strlen(line_.data(), gssize(line_.size()));
    attrs_.resize(std::size_t(chars) + 1);
    pango_get_log_attrs(line_.data(), int(line_.size()), -1, pango_language_get_default(),
                        attrs_.data(), int(attrs_.size()));
  }

  std::size_t Positions() const { return attrs_.size(); }
  const PangoLogAttr& operator[](std::size_t i) const { return attrs_[i]; }
  /// The position (character index in the line) of a byte offset in the text.
  std::size_t IndexOf(std::size_t byte) const {
    return std::size_t(g_utf8_pointer_to_offset(line_.data(), line_.data() + (byte - start_)));
  }
  /// The byte offset in the text of a position.
  std::size_t ByteOf(std::size_t index) const {
    return start_ +
           std::size_t(g_utf8_offset_to_pointer(line_.data(), glong(index)) - line_.data());
  }

 private:
  std::size_t start_;
  std::string_view line_;
  std::vector<PangoLogAttr> attrs_;
};

// As a text view decides it: going back from `index`, a word start met before a word end.
bool Inside(const LineBreaks& breaks, std::size_t index) {
  for (std::size_t i = index + 1; i-- > 0;) {
    if (breaks[i].is_word_start) return true;
    if (breaks[i].is_word_end) return false;
  }
  return false;
}

// The first position after `byte` that `marked` picks, over following lines if need be; the end
// of the text if none follows.
template <typename Marked>
std::size_t NextMarked(const MemoText& text, std::size_t byte, Marked marked) {
  for (std::size_t line = text.LineOfByte(byte); line < text.LineCount(); ++line) {
    LineBreaks breaks(text, line);
    std::size_t from = text.LineStartByte(line) <= byte ? breaks.IndexOf(byte) + 1 : 0;
    for (std::size_t i = from; i < breaks.Positions(); ++i) {
      if (marked(breaks[i])) return breaks.ByteOf(i);
    }
  }
  return text.Bytes();
}

// The last position before `byte` that `marked` picks, over earlier lines if need be; 0 if none
// comes before.
template <typename Marked>
std::size_t PreviousMarked(const MemoText& text, std::size_t byte, Marked marked) {
  for (std::size_t line = text.LineOfByte(byte) + 1; line-- > 0;) {
    LineBreaks breaks(text, line);
    std::size_t before = text.LineEndByte(line) >= byte ? breaks.IndexOf(byte) : breaks.Positions();
    for (std::size_t i = before; i-- > 0;) {
      if (marked(breaks[i])) return breaks.ByteOf(i);
    }
  }
  return 0;
}

bool WordStart(const PangoLogAttr& attr) { return attr.is_word_start != 0; }
bool WordEnd(const PangoLogAttr& attr) { return attr.is_word_end != 0; }

}  // namespace

bool StartsWord(const MemoText& text, std::size_t byte) {
  LineBreaks breaks(text, text.LineOfByte(byte));
  return breaks[breaks.IndexOf(byte)].is_word_start;
}

bool EndsWord(const MemoText& text, std::size_t byte) {
  LineBreaks breaks(text, text.LineOfByte(byte));
  return breaks[breaks.IndexOf(byte)].is_word_end;
}

bool InsideWord(const MemoText& text, std::size_t byte) {
  LineBreaks breaks(text, text.LineOfByte(byte));
  return Inside(breaks, breaks.IndexOf(byte));
}

std::pair<std::size_t, std::size_t> WordAround(const MemoText& text, std::size_t byte) {
  std::size_t line = text.LineOfByte(byte);
  if (byte >= text.LineEndByte(line)) return {byte, byte};
  LineBreaks breaks(text, line);
  std::size_t index = breaks.IndexOf(byte);
  if (!Inside(breaks, index)) return {byte, text.NextCharByte(byte)};
  std::size_t start = index;
  while (!breaks[start].is_word_start) --start;
  std::size_t end = index + 1;
  while (end + 1 < breaks.Positions() && !breaks[end].is_word_end) ++end;
  return {breaks.ByteOf(start), breaks.ByteOf(end)};
}

std::size_t NextWordEnd(const MemoText& text, std::size_t byte) {
  return NextMarked(text, byte, WordEnd);
}

std::size_t NextWordStart(const MemoText& text, std::size_t byte) {
  return NextMarked(text, byte, WordStart);
}

std::size_t PreviousWordStart(const MemoText& text, std::size_t byte) {
  return PreviousMarked(text, byte, WordStart);
}

std::size_t PreviousWordEnd(const MemoText& text, std::size_t byte) {
  return PreviousMarked(text, byte, WordEnd);
}

namespace {

/// The moves of the text view's iterator, made on the memo's text in bytes: the units are
/// found by the same steps as the text view's.
class IterMoves {
 public:
  explicit IterMoves(const MemoText& t) : t_(t) {}

  bool IsStart(std::size_t b) const { return b == 0; }
  bool IsEnd(std::size_t b) const { return b >= t_.Bytes(); }
  std::size_t Next(std::size_t b) const { return t_.NextCharByte(b); }
  std::size_t Previous(std::size_t b) const { return t_.PreviousCharByte(b); }

  /// Forward one character at a time until a word starts, or the end.
  std::size_t ForwardToWordStart(std::size_t b) const {
    while (!StartsWord(t_, b) && !IsEnd(b)) b = Next(b);
    return b;
  }
  /// Back one character at a time until a word ends, or the start.
  std::size_t BackToWordEnd(std::size_t b) const {
    while (!EndsWord(t_, b) && !IsStart(b)) b = Previous(b);
    return b;
  }
  std::size_t WordStartAtOrBefore(std::size_t b) const {
    return StartsWord(t_, b) ? b : PreviousWordStart(t_, b);
  }

  std::size_t LineStart(std::size_t b) const { return t_.LineStartByte(t_.LineOfByte(b)); }
  std::size_t LineEnd(std::size_t b) const { return t_.LineEndByte(t_.LineOfByte(b)); }
  /// The start of the next line; the end of the text from the last line.
  std::size_t NextLine(std::size_t b) const { return t_.NextLineStartByte(t_.LineOfByte(b)); }
  /// The start of the previous line; the start of the text from the first line.
  std::size_t PreviousLine(std::size_t b) const {
    std::size_t line = t_.LineOfByte(b);
    return line == 0 ? 0 : t_.LineStartByte(line - 1);
  }

  const MemoText& t_;
};

Span WordUnit(const IterMoves& w, const MemoText& t, Where where, bool starts, std::size_t at) {
  std::size_t start = at;
  std::size_t end = at;
  switch (where) {
    case Where::kBefore:
      if (starts) {
        start = w.WordStartAtOrBefore(start);
        end = start;
        start = PreviousWordStart(t, start);
      } else {
        if (InsideWord(t, start) && !StartsWord(t, start)) start = PreviousWordStart(t, start);
        start = w.BackToWordEnd(start);
        end = start;
        start = w.BackToWordEnd(PreviousWordStart(t, start));
      }
      break;
    case Where::kAt:
      if (starts) {
        start = w.WordStartAtOrBefore(start);
        if (InsideWord(t, end)) end = NextWordEnd(t, end);
        end = w.ForwardToWordStart(end);
      } else {
        if (InsideWord(t, start) && !StartsWord(t, start)) start = PreviousWordStart(t, start);
        start = w.BackToWordEnd(start);
        end = NextWordEnd(t, end);
      }
      break;
    case Where::kAfter:
      if (starts) {
        if (InsideWord(t, end)) end = NextWordEnd(t, end);
        end = w.ForwardToWordStart(end);
        start = end;
        if (!w.IsEnd(end)) end = w.ForwardToWordStart(NextWordEnd(t, end));
      } else {
        end = NextWordEnd(t, end);
        start = end;
        if (!w.IsEnd(end)) end = NextWordEnd(t, end);
      }
      break;
  }
  return {start, end};
}

Span LineUnit(const IterMoves& w, Where where, bool starts, std::size_t at) {
  std::size_t start = at;
  std::size_t end = at;
  switch (where) {
    case Where::kBefore:
      start = w.LineStart(start);
      if (starts) {
        end = start;
        start = w.PreviousLine(start);
      } else if (!w.IsStart(start)) {
        start = w.PreviousLine(start);
        end = w.LineEnd(start);
        if (!w.IsStart(start)) start = w.LineEnd(w.PreviousLine(start));
      } else {
        end = start;
      }
      break;
    case Where::kAt:
      start = w.LineStart(start);
      if (starts) {
        end = w.NextLine(end);
      } else {
        if (!w.IsStart(start)) start = w.LineEnd(w.PreviousLine(start));
        end = w.LineEnd(end);
      }
      break;
    case Where::kAfter:
      if (starts) {
        end = w.NextLine(end);
        start = end;
        end = w.NextLine(end);
      } else {
        end = w.LineEnd(end);
        start = end;
        end = w.LineEnd(w.NextLine(end));
      }
      break;
  }
  return {start, end};
}

}  // namespace

Span Unit(const MemoText& t, Where where, Boundary boundary, std::size_t at) {
  IterMoves w(t);
  switch (boundary) {
    case Boundary::kChar:
      switch (where) {
        case Where::kBefore:
          return {w.Previous(at), at};
        case Where::kAt:
          return {at, w.Next(at)};
        case Where::kAfter:
          return {w.Next(at), w.Next(w.Next(at))};
      }
      break;
    case Boundary::kWordStart:
    case Boundary::kWordEnd:
      return WordUnit(w, t, where, boundary == Boundary::kWordStart, at);
    case Boundary::kLineStart:
      return LineUnit(w, where, true, at);
    case Boundary::kLineEnd:
      return LineUnit(w, where, false, at);
  }
  return {at, at};
}

}  // namespace qlx::memo::text_units

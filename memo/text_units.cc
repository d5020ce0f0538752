#include "memo/text_units.h"

namespace qlx::memo::text_units {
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
    while (!t_.StartsWord(b) && !IsEnd(b)) b = Next(b);
    return b;
  }
  /// Back one character at a time until a word ends, or the start.
  std::size_t BackToWordEnd(std::size_t b) const {
    while (!t_.EndsWord(b) && !IsStart(b)) b = Previous(b);
    return b;
  }
  std::size_t WordStartAtOrBefore(std::size_t b) const {
    return t_.StartsWord(b) ? b : t_.PreviousWordStart(b);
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
        start = t.PreviousWordStart(start);
      } else {
        if (t.InsideWord(start) && !t.StartsWord(start)) start = t.PreviousWordStart(start);
        start = w.BackToWordEnd(start);
        end = start;
        start = w.BackToWordEnd(t.PreviousWordStart(start));
      }
      break;
    case Where::kAt:
      if (starts) {
        start = w.WordStartAtOrBefore(start);
        if (t.InsideWord(end)) end = t.NextWordEnd(end);
        end = w.ForwardToWordStart(end);
      } else {
        if (t.InsideWord(start) && !t.StartsWord(start)) start = t.PreviousWordStart(start);
        start = w.BackToWordEnd(start);
        end = t.NextWordEnd(end);
      }
      break;
    case Where::kAfter:
      if (starts) {
        if (t.InsideWord(end)) end = t.NextWordEnd(end);
        end = w.ForwardToWordStart(end);
        start = end;
        if (!w.IsEnd(end)) end = w.ForwardToWordStart(t.NextWordEnd(end));
      } else {
        end = t.NextWordEnd(end);
        start = end;
        if (!w.IsEnd(end)) end = t.NextWordEnd(end);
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

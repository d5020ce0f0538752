#include "memo/memo_text.h"

#include <glib.h>

#include <algorithm>
#include <cstring>

#include "glib_support/glib_ptr.h"

namespace qlx::memo {

MemoText::MemoText() {
  lines_.Reserve(1);
  lines_.PushBack({0, 0});
}

GrowBuffer<char>& MemoText::TextBytes() {
  if (text_ == nullptr) text_ = std::make_shared<GrowBuffer<char>>();
  return *text_;
}

void MemoText::AppendLine(std::string_view line) {
  if (!AppendPlainLine(line)) AppendPieces(line);
}

// Listings are made of lines like this: one pass checks, counts and measures the line (the
// columns' Scan), and the bytes go in with one copy.
bool MemoText::AppendPlainLine(std::string_view line) {
  MemoColumns::FieldWidths widths;
  std::size_t chars = 0;
  if (!columns_.Scan(line, widths, chars)) return false;
  // Room first, so that a failure leaves the text and its index as they were.
  GrowBuffer<char>& bytes = TextBytes();
  bytes.Reserve(line.size() + 1);
  lines_.Reserve(1);
  bytes.Append(line.data(), line.size());
  bytes.PushBackReserved('\n');
  lines_.PushBackReserved({bytes.size(), CharCount() + chars + 1});
  columns_.Record(widths, LineCount() - 2);
  return true;
}

// Lines with line feeds or bytes that are no UTF-8: repaired first, then one line of the text
// for each piece between line feeds.
void MemoText::AppendPieces(std::string_view line) {
  glib_support::GCharPtr repaired;
  if (!g_utf8_validate(line.data(), gssize(line.size()), nullptr)) {
    repaired.reset(g_utf8_make_valid(line.data(), gssize(line.size())));
    line = repaired.get();
  }
  // Room first, so that a failure leaves the text and its index as they were.
  GrowBuffer<char>& bytes = TextBytes();
  bytes.Reserve(line.size() + 1);
  lines_.Reserve(std::size_t(std::count(line.begin(), line.end(), '\n')) + 1);
  std::size_t chars = CharCount();
  std::size_t line_number = LineCount() - 1;
  const char* p = line.data();
  const char* end = p + line.size();
  while (true) {
    const char* feed = static_cast<const char*>(std::memchr(p, '\n', std::size_t(end - p)));
    const char* stop = feed != nullptr ? feed : end;
    std::size_t length = std::size_t(stop - p);
    // A repaired piece is well-formed UTF-8 without a line feed or a NUL: the scan goes through.
    MemoColumns::FieldWidths widths;
    std::size_t line_chars = 0;
    columns_.Scan(std::string_view(p, length), widths, line_chars);
    bytes.Append(p, length);
    bytes.PushBackReserved('\n');
    chars += line_chars + 1;
    lines_.PushBackReserved({bytes.size(), chars});
    columns_.Record(widths, line_number);
    ++line_number;
    if (feed == nullptr) break;
    p = feed + 1;
  }
}

void MemoText::Clear() noexcept {
  // A shared text stays with its shares; an own one gives its memory back.
  if (text_ != nullptr && text_.use_count() == 1) {
    text_->Release();
  } else {
    text_.reset();
  }
  lines_.Release();
  // Room for one entry was just given back, so this cannot fail.
  try {
    lines_.PushBack({0, 0});
  } catch (...) {
    g_error("out of memory clearing a memo's text");
  }
  columns_.ForgetLines();
}

void MemoText::Remeasure() {
  columns_.ForgetAdvances();
  if (!columns_.HasAdvances()) return;
  MemoColumns::FieldWidths widths;
  std::size_t chars = 0;
  for (std::size_t line = 0; line < LineCount(); ++line) {
    if (columns_.Scan(Slice(LineStartByte(line), LineEndByte(line)), widths, chars)) {
      columns_.Record(widths, line);
    }
  }
}

std::size_t MemoText::LineOfByte(std::size_t byte) const noexcept {
  const LineStart* begin = lines_.data();
  const LineStart* end = begin + lines_.size();
  const LineStart* found = std::upper_bound(
      begin, end, byte, [](std::size_t b, const LineStart& l) { return b < l.byte; });
  return std::size_t(found - begin) - 1;
}

std::size_t MemoText::CharOfByte(std::size_t byte) const noexcept {
  std::size_t line = LineOfByte(byte);
  const char* start = Data() + lines_[line].byte;
  return lines_[line].chr + std::size_t(g_utf8_pointer_to_offset(start, Data() + byte));
}

std::size_t MemoText::ByteOfChar(std::size_t chr) const noexcept {
  if (chr >= CharCount()) return Bytes();
  const LineStart* begin = lines_.data();
  const LineStart* end = begin + lines_.size();
  const LineStart* found = std::upper_bound(
      begin, end, chr, [](std::size_t c, const LineStart& l) { return c < l.chr; });
  const LineStart& line = *(found - 1);
  const char* start = Data() + line.byte;
  return std::size_t(g_utf8_offset_to_pointer(start, glong(chr - line.chr)) - Data());
}

std::size_t MemoText::NextCharByte(std::size_t byte) const noexcept {
  if (byte >= Bytes()) return Bytes();
  return std::size_t(g_utf8_next_char(Data() + byte) - Data());
}

std::size_t MemoText::PreviousCharByte(std::size_t byte) const noexcept {
  if (byte == 0) return 0;
  return std::size_t(g_utf8_prev_char(Data() + byte) - Data());
}

}  // namespace qlx::memo

#include "memo/memo_text.h"

#include <glib.h>
#include <pango/pango.h>

#include <cstring>
#include <vector>

#include "glib_support/glib_ptr.h"
#include "text/utf8.h"

namespace qlx::memo {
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

}  // namespace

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

namespace {

constexpr std::uint64_t kEachByte = 0x0101010101010101;
constexpr std::uint64_t kHighBits = 0x8080808080808080;

// Whether the eight bytes at `p` are all printable ASCII, a space to a tilde (no tab, line feed,
// NUL or other control character among them): no byte has its high bit set, none is below a
// space and none is DEL. Without such a byte, subtracting 0x20 from each byte borrows nothing
// and adding 1 carries nothing, and neither sets a high bit.
bool EightPrintable(const unsigned char* p) noexcept {
  std::uint64_t eight;
  std::memcpy(&eight, p, sizeof eight);
  return ((eight | (eight - kEachByte * 0x20) | (eight + kEachByte)) & kHighBits) == 0;
}

// The advances of eight printable ASCII characters, summed without a test between.
long EightAdvances(const int* ascii, const unsigned char* p) noexcept {
  return long(ascii[p[0]] + ascii[p[1]] + ascii[p[2]] + ascii[p[3]]) +
         long(ascii[p[4]] + ascii[p[5]] + ascii[p[6]] + ascii[p[7]]);
}

}  // namespace

// Listings are made of lines like this: one pass checks the UTF-8, counts the characters and
// sums the advances of each field (every line is measured: its fields may widen a column, and
// any line may become the widest once the columns it is laid out in have grown), and the bytes
// go in with one copy.
bool MemoText::AppendPlainLine(std::string_view line) {
  if (!ascii_measured_) MeasureAscii();
  const bool measure = advances_ != nullptr && !line.empty();
  const int* ascii = ascii_advance_.data();
  FieldWidths measured{};
  std::size_t fields = 1;
  long x = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(line.data());
  const auto* end = p + line.size();
  std::size_t continuation_bytes = 0;
  while (p < end) {
    // Eight printable ASCII characters at a time: that is most of a listing. (Without advances
    // the ASCII ones are all 0.)
    if (end - p >= 8 && EightPrintable(p)) {
      x += EightAdvances(ascii, p);
      p += 8;
      continue;
    }
    unsigned c = *p;
    if (c < 0x80) {
      if (c == '\n' || c == 0) return false;
      if (c != '\t') {
        x += ascii[c];
      } else if (fields < kMaxFields) {
        measured.width[fields - 1] = x;
        x = 0;
        ++fields;
      } else {
        x += FieldSeparation();
      }
      ++p;
      continue;
    }
    // Only well-formed UTF-8 (what GLib accepts as valid) is taken as it is; anything else takes
    // the repairing way.
    const std::size_t length = text::WellFormedUtf8Length(
        std::string_view(reinterpret_cast<const char*>(p), std::size_t(end - p)));
    if (length < 2) return false;
    char32_t u = c & (length == 2 ? 0x1Fu : length == 3 ? 0x0Fu : 0x07u);
    for (std::size_t i = 1; i < length; ++i) u = (u << 6) | (p[i] & 0x3Fu);
    if (measure) x += AdvanceOf(u);
    p += length;
    continuation_bytes += std::size_t(length - 1);
  }
  measured.width[fields - 1] = x;
  measured.fields = fields;
  // Room first, so that a failure leaves the text and its index as they were.
  GrowBuffer<char>& bytes = TextBytes();
  bytes.Reserve(line.size() + 1);
  lines_.Reserve(1);
  bytes.Append(line.data(), line.size());
  bytes.PushBackReserved('\n');
  lines_.PushBackReserved({bytes.size(), CharCount() + line.size() - continuation_bytes + 1});
  if (measure) Record(measured, LineCount() - 2);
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
    std::size_t line_chars = std::size_t(g_utf8_strlen(p, gssize(length)));
    const bool measure = length != 0 && advances_ != nullptr;
    FieldWidths widths{};
    if (measure) widths = Measure(p, length);
    bytes.Append(p, length);
    bytes.PushBackReserved('\n');
    chars += line_chars + 1;
    lines_.PushBackReserved({bytes.size(), chars});
    if (measure) Record(widths, line_number);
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
  ForgetCandidates();
}

void MemoText::Remeasure() {
  ascii_measured_ = false;
  advance_.clear();
  ForgetCandidates();
  if (advances_ == nullptr) return;
  for (std::size_t line = 0; line < LineCount(); ++line) {
    std::size_t begin = LineStartByte(line);
    std::size_t end = LineEndByte(line);
    if (end > begin) Record(Measure(Data() + begin, end - begin), line);
  }
}

void MemoText::MeasureAscii() {
  for (int c = 0; c < 128; ++c) {
    ascii_advance_[std::size_t(c)] = advances_ != nullptr ? advances_->Advance(char32_t(c)) : 0;
  }
  ascii_advance_['\n'] = ascii_advance_['\t'] = ascii_advance_[0] = -1;
  // Columns are sized in digits, the characters of sizes and dates: two between columns (a field
  // pushed by a wide one keeps one), and a column never wider than 160, well over twice the
  // memo's width at its designed size, so that in a short listing, too, one deep path does not
  // push the sizes and dates of every line out of sight.
  digit_ = std::max(ascii_advance_['0'], 1);
  column_gap_ = 2 * digit_;
  column_cap_ = long(kWidthCounts - 1) * digit_;
  ascii_measured_ = true;
}

int MemoText::AdvanceOf(char32_t c) {
  auto found = advance_.find(c);
  if (found == advance_.end()) found = advance_.emplace(c, advances_->Advance(c)).first;
  return found->second;
}

MemoText::FieldWidths MemoText::Measure(const char* text, std::size_t length) {
  if (!ascii_measured_) MeasureAscii();
  const int* ascii = ascii_advance_.data();
  FieldWidths measured{};
  std::size_t fields = 1;
  long x = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  const auto* end = p + length;
  while (p < end) {
    // Eight printable ASCII characters at a time, their advances summed without a test between.
    if (end - p >= 8 && EightPrintable(p)) {
      x += EightAdvances(ascii, p);
      p += 8;
      continue;
    }
    unsigned c = *p;
    if (c == '\t') {
      if (fields < kMaxFields) {
        measured.width[fields - 1] = x;
        x = 0;
        ++fields;
      } else {
        x += FieldSeparation();
      }
      ++p;
    } else if (c < 0x80) {
      x += std::max(ascii[c], 0);
      ++p;
    } else {
      const char* at = reinterpret_cast<const char*>(p);
      x += AdvanceOf(g_utf8_get_char(at));
      p = reinterpret_cast<const unsigned char*>(g_utf8_next_char(at));
    }
  }
  measured.width[fields - 1] = x;
  measured.fields = fields;
  return measured;
}

void MemoText::Record(const FieldWidths& measured, std::size_t line) noexcept {
  const std::size_t fields = measured.fields;
  bool changed = false;
  std::array<long, kMaxFields>& columns = column_width_[fields - 1];
  for (std::size_t k = 0; k + 1 < fields; ++k) {
    long width = columns_[fields - 1][k].Add(measured.width[k], digit_, column_cap_);
    if (width != columns[k]) {
      columns[k] = width;
      changed = true;
    }
  }
  long tail = 0;
  for (std::size_t k = fields; k-- > 0;) {
    tail += measured.width[k] + (k + 1 < fields ? FieldSeparation() : 0);
    changed |= tails_[fields - 1][k].Offer(tail, line);
  }
  if (changed) ++candidates_version_;
}

bool MemoText::Tails::Offer(long width, std::size_t line) noexcept {
  auto by_width = [](const Candidate& a, const Candidate& b) { return a.width < b.width; };
  if (count == kCandidates) {
    if (width <= narrowest) return false;
    *std::min_element(best.begin(), best.end(), by_width) = {width, line};
  } else {
    best[count++] = {width, line};
  }
  if (count == kCandidates) narrowest = std::min_element(best.begin(), best.end(), by_width)->width;
  return true;
}

long MemoText::Column::Add(long width, long digit, long cap) noexcept {
  const std::size_t at = std::min(std::size_t(std::max(width, 0L) / digit), kWidthCounts - 1);
  ++count[at];
  widest = std::max(widest, width);
  if (++fields == 1) {
    quantile = at;
  } else if (at > quantile) {
    ++above;
  }
  const std::size_t allowed = fields / kOutlierShare;
  // Too many above: up to the next count that has fields, which are then no longer above.
  while (above > allowed) {
    do ++quantile;
    while (count[quantile] == 0);
    above -= count[quantile];
  }
  // Room for more above (the column has more fields now): down while it stays enough.
  while (quantile > 0 && above + count[quantile] <= allowed) {
    std::size_t lower = quantile;
    while (lower > 0 && count[--lower] == 0) {
    }
    if (count[lower] == 0) break;
    above += count[quantile];
    quantile = lower;
  }
  // Up to the end of the count's digit, or the widest field when none is wider.
  return std::min({long(quantile + 1) * digit, widest, cap});
}

long MemoText::ColumnStart(std::size_t fields, std::size_t column) const noexcept {
  long x = 0;
  for (std::size_t k = 0; k < column; ++k) x += column_width_[fields - 1][k] + column_gap_;
  return x;
}

void MemoText::ForgetCandidates() noexcept {
  for (auto& of_fields : tails_) {
    for (Tails& tails : of_fields) tails.count = 0;
  }
  for (auto& columns : column_width_) columns.fill(0);
  for (auto& of_fields : columns_) of_fields.fill(Column{});
  ++candidates_version_;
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

bool MemoText::StartsWord(std::size_t byte) const {
  LineBreaks breaks(*this, LineOfByte(byte));
  return breaks[breaks.IndexOf(byte)].is_word_start;
}

bool MemoText::EndsWord(std::size_t byte) const {
  LineBreaks breaks(*this, LineOfByte(byte));
  return breaks[breaks.IndexOf(byte)].is_word_end;
}

namespace {

// As a text view decides it: going back from `index`, a word start met before a word end.
bool Inside(const LineBreaks& breaks, std::size_t index) {
  for (std::size_t i = index + 1; i-- > 0;) {
    if (breaks[i].is_word_start) return true;
    if (breaks[i].is_word_end) return false;
  }
  return false;
}

}  // namespace

bool MemoText::InsideWord(std::size_t byte) const {
  LineBreaks breaks(*this, LineOfByte(byte));
  return Inside(breaks, breaks.IndexOf(byte));
}

std::pair<std::size_t, std::size_t> MemoText::WordAround(std::size_t byte) const {
  std::size_t line = LineOfByte(byte);
  if (byte >= LineEndByte(line)) return {byte, byte};
  LineBreaks breaks(*this, line);
  std::size_t index = breaks.IndexOf(byte);
  if (!Inside(breaks, index)) return {byte, NextCharByte(byte)};
  std::size_t start = index;
  while (!breaks[start].is_word_start) --start;
  std::size_t end = index + 1;
  while (end + 1 < breaks.Positions() && !breaks[end].is_word_end) ++end;
  return {breaks.ByteOf(start), breaks.ByteOf(end)};
}

namespace {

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

std::size_t MemoText::NextWordEnd(std::size_t byte) const {
  return NextMarked(*this, byte, WordEnd);
}

std::size_t MemoText::NextWordStart(std::size_t byte) const {
  return NextMarked(*this, byte, WordStart);
}

std::size_t MemoText::PreviousWordStart(std::size_t byte) const {
  return PreviousMarked(*this, byte, WordStart);
}

std::size_t MemoText::PreviousWordEnd(std::size_t byte) const {
  return PreviousMarked(*this, byte, WordEnd);
}

}  // namespace qlx::memo

#include "memo/memo_columns.h"

#include <cstring>

#include "text/utf8.h"

namespace qlx::memo {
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

// Every appended line comes here, and listings are made of lines like this: one pass checks the
// UTF-8, counts the characters and sums the advances of each field (every line is measured: its
// fields may widen a column, and any line may become the widest once the columns it is laid out
// in have grown).
bool MemoColumns::Scan(std::string_view line, FieldWidths& widths, std::size_t& chars) {
  if (!ascii_measured_) MeasureAscii();
  const bool measure = advances_ != nullptr;
  const int* ascii = ascii_advance_.data();
  widths = {};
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
        widths.width[fields - 1] = x;
        x = 0;
        ++fields;
      } else {
        x += FieldSeparation();
      }
      ++p;
      continue;
    }
    const std::size_t length = text::WellFormedUtf8Length(
        std::string_view(reinterpret_cast<const char*>(p), std::size_t(end - p)));
    if (length < 2) return false;
    char32_t u = c & (length == 2 ? 0x1Fu : length == 3 ? 0x0Fu : 0x07u);
    for (std::size_t i = 1; i < length; ++i) u = (u << 6) | (p[i] & 0x3Fu);
    if (measure) x += AdvanceOf(u);
    p += length;
    continuation_bytes += std::size_t(length - 1);
  }
  widths.width[fields - 1] = x;
  widths.fields = measure && !line.empty() ? fields : 0;
  chars = line.size() - continuation_bytes;
  return true;
}

void MemoColumns::MeasureAscii() {
  for (int c = 0; c < 128; ++c) {
    ascii_advance_[std::size_t(c)] = advances_ != nullptr ? advances_->Advance(char32_t(c)) : 0;
  }
  ascii_advance_['\n'] = ascii_advance_['\t'] = ascii_advance_[0] = -1;
  // A column is never wider than kCapDigits, well over twice the memo's width at its designed
  // size, so that in a short listing, too, one deep path does not push the sizes and dates of
  // every line out of sight.
  digit_ = std::max(ascii_advance_['0'], 1);
  column_gap_ = kGapDigits * digit_;
  column_cap_ = kCapDigits * digit_;
  ascii_measured_ = true;
}

int MemoColumns::AdvanceOf(char32_t c) {
  auto found = advance_.find(c);
  if (found == advance_.end()) found = advance_.emplace(c, advances_->Advance(c)).first;
  return found->second;
}

void MemoColumns::Record(const FieldWidths& widths, std::size_t line) noexcept {
  const std::size_t fields = widths.fields;
  if (fields == 0) return;
  bool changed = false;
  std::array<long, kMaxFields>& columns = column_width_[fields - 1];
  for (std::size_t k = 0; k + 1 < fields; ++k) {
    long width = columns_[fields - 1][k].Add(widths.width[k], digit_, column_cap_);
    if (width != columns[k]) {
      columns[k] = width;
      changed = true;
    }
  }
  long tail = 0;
  for (std::size_t k = fields; k-- > 0;) {
    tail += widths.width[k] + (k + 1 < fields ? FieldSeparation() : 0);
    changed |= tails_[fields - 1][k].Offer(tail, line);
  }
  if (changed) ++candidates_version_;
}

bool MemoColumns::Tails::Offer(long width, std::size_t line) noexcept {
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

long MemoColumns::Column::Add(long width, long digit, long cap) noexcept {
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

long MemoColumns::ColumnStart(std::size_t fields, std::size_t column) const noexcept {
  long x = 0;
  for (std::size_t k = 0; k < column; ++k) x += column_width_[fields - 1][k] + column_gap_;
  return x;
}

void MemoColumns::ForgetLines() noexcept {
  for (auto& of_fields : tails_) {
    for (Tails& tails : of_fields) tails.count = 0;
  }
  for (auto& columns : column_width_) columns.fill(0);
  for (auto& of_fields : columns_) of_fields.fill(Column{});
  ++candidates_version_;
}

void MemoColumns::ForgetAdvances() noexcept {
  ascii_measured_ = false;
  advance_.clear();
  ForgetLines();
}

}  // namespace qlx::memo

#include "listing/zone_rule.h"

#include <cstddef>
#include <utility>

#include "listing/civil_calendar.h"

namespace qlx::listing {
namespace {

class RuleParser {
 public:
  explicit RuleParser(std::string_view text) : text_(text) {}

  std::optional<ZoneRule> Parse() {
    ZoneRule rule;
    std::int32_t west = 0;
    if (!Name() || !Offset(24, west)) return std::nullopt;
    rule.std_offset = -west;
    if (AtEnd()) return rule;
    if (!Name()) return std::nullopt;
    rule.has_dst = true;
    rule.dst_offset = rule.std_offset + 3600;
    if (!AtEnd() && Peek() != ',') {
      if (!Offset(24, west)) return std::nullopt;
      rule.dst_offset = -west;
    }
    // POSIX leaves the dates of a rule-less DST zone to the implementation; TZif writers always
    // give them, so a footer without them is treated as one that cannot be read.
    if (!Accept(',') || !Date(rule.start) || !Accept(',') || !Date(rule.end)) return std::nullopt;
    if (!AtEnd()) return std::nullopt;
    return rule;
  }

 private:
  bool AtEnd() const { return pos_ >= text_.size(); }
  char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }
  bool Accept(char c) {
    if (Peek() != c || AtEnd()) return false;
    ++pos_;
    return true;
  }
  static bool IsAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
  static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

  // An unquoted name of three or more letters, or a quoted one such as "<+0545>".
  bool Name() {
    std::size_t length = 0;
    if (Accept('<')) {
      while (!AtEnd() && (IsAlpha(Peek()) || IsDigit(Peek()) || Peek() == '+' || Peek() == '-')) {
        ++pos_;
        ++length;
      }
      return Accept('>') && length >= 3;
    }
    while (!AtEnd() && IsAlpha(Peek())) {
      ++pos_;
      ++length;
    }
    return length >= 3;
  }

  bool Number(int min, int max, int& value) {
    if (!IsDigit(Peek())) return false;
    value = 0;
    while (IsDigit(Peek())) {
      value = value * 10 + (Peek() - '0');
      if (value > max) return false;
      ++pos_;
    }
    return value >= min;
  }

  // [+|-]hh[:mm[:ss]], hours up to `max_hours`; the result in seconds, signed as written.
  bool Offset(int max_hours, std::int32_t& seconds) {
    int sign = 1;
    if (Accept('-')) {
      sign = -1;
    } else {
      Accept('+');
    }
    int hours = 0;
    int minutes = 0;
    int secs = 0;
    if (!Number(0, max_hours, hours)) return false;
    if (Accept(':')) {
      if (!Number(0, 59, minutes)) return false;
      if (Accept(':') && !Number(0, 59, secs)) return false;
    }
    seconds = sign * (hours * 3600 + minutes * 60 + secs);
    return true;
  }

  bool Date(RuleDate& date) {
    if (Accept('J')) {
      date.kind = RuleDate::Kind::kJulian;
      if (!Number(1, 365, date.day)) return false;
    } else if (Accept('M')) {
      date.kind = RuleDate::Kind::kMonthWeekDay;
      if (!Number(1, 12, date.month) || !Accept('.') || !Number(1, 5, date.week) || !Accept('.') ||
          !Number(0, 6, date.day)) {
        return false;
      }
    } else {
      date.kind = RuleDate::Kind::kZeroBased;
      if (!Number(0, 365, date.day)) return false;
    }
    if (Accept('/')) return Offset(167, date.time);
    return true;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

// Days since 1970 of the day that `date` names in `year`.
std::int64_t RuleDay(const RuleDate& date, std::int64_t year) {
  switch (date.kind) {
    case RuleDate::Kind::kJulian: {
      // Jn never counts 29 February, so J60 is always 1 March.
      const int leap_shift = IsLeapYear(year) && date.day >= 60 ? 1 : 0;
      return DaysFromCivil(year, 1, 1) + date.day - 1 + leap_shift;
    }
    case RuleDate::Kind::kZeroBased:
      return DaysFromCivil(year, 1, 1) + date.day;
    case RuleDate::Kind::kMonthWeekDay:
      break;
  }
  const std::int64_t first = DaysFromCivil(year, date.month, 1);
  std::int64_t day = first + (date.day - WeekDay(first) + 7) % 7 + (date.week - 1) * 7;
  // Week 5 means the last such weekday, which may be in the fourth week.
  while (day >= first + DaysInMonth(year, date.month)) day -= 7;
  return day;
}

}  // namespace

std::optional<ZoneRule> ParseZoneRule(std::string_view text) { return RuleParser(text).Parse(); }

std::int32_t ZoneRuleOffsetAt(const ZoneRule& rule, std::int64_t instant) {
  if (!rule.has_dst) return rule.std_offset;
  // The rule's dates are local, so the change that decides may fall in the year before or after
  // the UTC year of the instant; the latest change at or before the instant wins. Start dates
  // are given in standard time, end dates in daylight time. On a tie (DST all year, whose end
  // coincides with the next start) daylight time wins.
  const std::int64_t year = CivilFromDays(FloorDiv(instant, kSecondsPerDay)).year;
  bool found = false;
  bool dst = false;
  __int128 best = 0;
  for (std::int64_t y = year - 1; y <= year + 1; ++y) {
    const __int128 start = static_cast<__int128>(RuleDay(rule.start, y)) * kSecondsPerDay +
                           rule.start.time - rule.std_offset;
    const __int128 end = static_cast<__int128>(RuleDay(rule.end, y)) * kSecondsPerDay +
                         rule.end.time - rule.dst_offset;
    for (const auto& [when, is_dst] : {std::pair{end, false}, std::pair{start, true}}) {
      if (when > instant) continue;
      if (!found || when > best || (when == best && is_dst)) {
        found = true;
        best = when;
        dst = is_dst;
      }
    }
  }
  return dst ? rule.dst_offset : rule.std_offset;
}

}  // namespace qlx::listing

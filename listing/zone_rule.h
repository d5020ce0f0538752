// POSIX TZ rules, as found in the footer of TZif files of version 2 and later, with the version 3
// extensions: transition times may be negative and reach 167 hours.
#ifndef QLX_LISTING_ZONE_RULE_H_
#define QLX_LISTING_ZONE_RULE_H_

#include <cstdint>
#include <optional>
#include <string_view>

namespace qlx::listing {

/// The day of a daylight-saving change and the local time of day at which it happens.
struct RuleDate {
  enum class Kind {
    kJulian,        ///< Jn: day 1 to 365, 29 February never counted.
    kZeroBased,     ///< n: day 0 to 365, 29 February counted in leap years.
    kMonthWeekDay,  ///< Mm.w.d: weekday d (0 is Sunday) of week w (5 is the last) of month m.
  };
  Kind kind = Kind::kMonthWeekDay;
  int day = 0;
  int month = 0;
  int week = 0;
  std::int32_t time = 2 * 3600;  ///< Local seconds after midnight of that day, -167 to 167 hours.
};

struct ZoneRule {
  std::int32_t std_offset = 0;  ///< Seconds east of UTC, as in TZif, not POSIX's west.
  bool has_dst = false;
  std::int32_t dst_offset = 0;  ///< Seconds east of UTC.
  RuleDate start;               ///< Given in standard time.
  RuleDate end;                 ///< Given in daylight time.
};

/// The rule that `text` spells out whole, such as "CET-1CEST,M3.5.0,M10.5.0/3" or "<+0545>-5:45".
/// nullopt for anything else, including daylight time without the dates of its changes (POSIX
/// leaves those to the implementation; TZif writers always give them).
std::optional<ZoneRule> ParseZoneRule(std::string_view text);

/// The offset, in seconds east of UTC, that `rule` gives at `instant` (seconds since 1970 UTC):
/// that of its latest change at or before the instant; daylight time when a start and an end fall
/// on the same instant. Valid for every int64 instant.
std::int32_t ZoneRuleOffsetAt(const ZoneRule& rule, std::int64_t instant);

}  // namespace qlx::listing

#endif  // QLX_LISTING_ZONE_RULE_H_

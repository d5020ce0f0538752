/*
 * Checks the time zone rules that can end a TZif file: ParseZoneRule turns the text into a
 * ZoneRule, and ZoneRuleOffsetAt gives the offset in seconds at an instant. One test sweeps a list
 * of rules from 1971 to 2110 with the C library as the judge; the other compares single instants
 * with written-out offsets, some of them far past that range. In both, a rule that fails to parse
 * ends the test, since the result is dereferenced next.
 */
#include "listing/zone_rule.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "tests/listing/zone_test_support.h"

namespace qlx::listing {
namespace {

using testing::MatchesTheCLibrary;
using testing::Utc;

// As an instant this falls in a December, hence the winter offset of 3600 expected for it below;
// one second more would overflow.
constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();

TEST(ZoneRuleTest, FooterRulesMatchTheCLibrary) {
  // Signs count west of UTC: EST5EDT is -18000 in winter and, with no second offset given, one
  // hour more in summer. IST-1GMT0 turns this round, its second offset (0) lying below the first
  // (3600).
  const char* const rules[] = {
      "CET-1CEST,M3.5.0,M10.5.0/3",
      "EST5EDT,M3.2.0,M11.1.0",
      "AEST-10AEDT,M10.1.0,M4.1.0/3",
      "NZST-12NZDT,M9.5.0,M4.1.0/3",
      "<+0330>-3:30",
      "<+0545>-5:45",
      "<-10>10",
      "NST3:30NDT,M3.2.0,M11.1.0",
      "LHST-10:30LHDT-11,M10.1.0,M4.1.0",
      "<+1245>-12:45<+1345>,M9.5.0/2:45,M4.1.0/3:45",
      "EST5EDT4,M3.2.0/2:00:00,M11.1.0/2:00:00",
      "IST-1GMT0,M10.5.0,M3.5.0/1",
      "<-0230>2:30<-0130>,M3.2.0/0:01:30,M11.1.0/23:59:59",
      "<-03>3<-02>,M3.5.0/-2,M10.5.0/-1",
      "IST-2IDT,M3.4.4/26,M10.5.0",
      "<+00>0<+02>-2,M3.5.0/1,M10.5.0/3",
      "XST3XDT,J60/2,J300/2",
      "XST-3XDT,59/2,300/2",
      "XST0XDT,J1/0,J365/0",
      "XST+4XDT+3,M2.5.0,M12.5.6/18",
  };
  for (const char* rule : rules) {
    SCOPED_TRACE(rule);
    const std::optional<ZoneRule> parsed = ParseZoneRule(rule);
    ASSERT_TRUE(parsed.has_value());
    // 433234 seconds, a little over five days, so the samples also move through the hours of the
    // day. It serves as both steps because the rule alone governs the whole range, before 2038 as
    // after.
    const std::int64_t step = 5 * 86400 + 1234;
    EXPECT_TRUE(MatchesTheCLibrary([&](std::int64_t t) { return ZoneRuleOffsetAt(*parsed, t); },
                                   rule, Utc(1971, 1, 1), Utc(2110, 1, 1), step, step));
  }
}

TEST(ZoneRuleTest, FooterRulesAtTheirEdges) {
  struct Case {
    const char* name;
    const char* rule;
    std::int64_t instant;
    std::int32_t expected;
  };
  // Two rows worked out: the first Sunday of March 2030 is the 3rd, and 167 hours after its
  // midnight is the 9th at 23:00, the first instant to give 3600. For M12.5.6/22 the last Saturday
  // of December 2033 is the 31st, and 22:00 at -10800 is 01:00 UTC on 1 January 2034.
  const Case cases[] = {
      // Daylight time all year: the end on 31 December at 25:00 meets the next year's start.
      {"all-year DST, new year", "<+00>0<+01>,0/0,J365/25", Utc(2030, 1, 1), 3600},
      {"all-year DST, new year's eve", "<+00>0<+01>,0/0,J365/25", Utc(2030, 12, 31, 23, 59, 59),
       3600},
      {"all-year DST, mid-year", "<+00>0<+01>,0/0,J365/25", Utc(2031, 6, 1), 3600},
      {"zero-based day 59 is 29 February in a leap year", "XST0XDT,59/0,60/0", Utc(2024, 2, 29, 12),
       3600},
      {"zero-based day 60 is 1 March in a leap year", "XST0XDT,59/0,60/0", Utc(2024, 3, 1, 12), 0},
      {"zero-based day 59 is 1 March otherwise", "XST0XDT,59/0,60/0", Utc(2023, 3, 1, 12), 3600},
      {"J60 is 1 March even in a leap year", "XST0XDT,J60/0,J61/0", Utc(2024, 3, 1, 12), 3600},
      {"J60 skips 29 February", "XST0XDT,J60/0,J61/0", Utc(2024, 2, 29, 12), 0},
      {"167 hours after the start day", "XST0XDT,M3.1.0/167,M11.1.0", Utc(2030, 3, 3, 12), 0},
      {"167 hours after the start day, passed", "XST0XDT,M3.1.0/167,M11.1.0", Utc(2030, 3, 9, 23),
       3600},
      {"-167 hours before the end day", "XST0XDT,M3.1.0,M11.1.0/-167", Utc(2030, 10, 27, 12), 0},
      {"-167 hours before the end day, not yet", "XST0XDT,M3.1.0,M11.1.0/-167",
       Utc(2030, 10, 26, 12), 3600},
      // The C library picks the rule's changes by the instant's UTC year; this end falls on
      // 31 December local time but 1 January UTC, so the year before must be looked at too.
      {"end in the old local year, new UTC year", "XST+4XDT+3,M2.5.0,M12.5.6/22",
       Utc(2034, 1, 1, 0, 59, 59), -10800},
      {"end in the old local year, passed", "XST+4XDT+3,M2.5.0,M12.5.6/22", Utc(2034, 1, 1, 1),
       -14400},
      {"far future year", "CET-1CEST,M3.5.0,M10.5.0/3", Utc(9999, 7, 1), 7200},
      {"the last representable instant", "CET-1CEST,M3.5.0,M10.5.0/3", kInt64Max, 3600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<ZoneRule> rule = ParseZoneRule(c.rule);
    ASSERT_TRUE(rule.has_value());
    EXPECT_EQ(ZoneRuleOffsetAt(*rule, c.instant), c.expected);
  }
}

}  // namespace
}  // namespace qlx::listing

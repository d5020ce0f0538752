// How the check group shares its row among its boxes (ShareWidths): a pure rule, no display.
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "components/controls.h"

namespace qlx::components {
namespace {

// Feeds natural widths and a total to the sharing rule and expects exact integer widths, which
// must also sum to the total unless the row is empty. Zero natural widths split the space evenly,
// 10 into 5 and 5.
TEST(ShareWidthsTest, SharesInProportionToNaturalWidthsAndAddsUpExactly) {
  struct Case {
    const char* name;
    std::vector<int> natural;
    int available;
    std::vector<int> widths;
  };
  const Case cases[] = {
      {"exact fit", {100, 120, 180}, 400, {100, 120, 180}},
      {"doubled", {100, 120, 180}, 800, {200, 240, 360}},
      {"rounding spread", {1, 1, 1}, 10, {3, 4, 3}},
      {"narrower than needed", {100, 100}, 100, {50, 50}},
      {"no natural width", {0, 0}, 10, {5, 5}},
      {"nothing to share", {}, 10, {}},
      {"the designed row", {113, 111, 169}, 493, {142, 139, 212}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> widths = TCheckGroup::ShareWidths(c.natural, c.available);
    // In the designed row the running edges 141.75, 281.0 and 493 round to 142, 281 and 493,
    // leaving 142, 139 and 212.
    EXPECT_EQ(c.widths, widths);
    if (!c.natural.empty()) {
      EXPECT_EQ(c.available, std::accumulate(widths.begin(), widths.end(), 0));
    }
  }
}

}  // namespace
}  // namespace qlx::components

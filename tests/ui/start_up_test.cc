// The window as the program's own start-up sequence leaves it: the listing's dates in the zone
// read at start-up, the status bar's idle prompt set before the window exists.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/temp_tree.h"
#include "tests/support/zone_control.h"
#include "tests/ui/command_test_support.h"
#include "ui/unit1.h"

namespace qlx::ui::testing {
namespace {

using qlx::testing::FixedOffsetZone;
using qlx::testing::MakeFile;
using qlx::testing::ScopedControlledZone;
using qlx::testing::SetModificationTime;
using qlx::testing::TempDir;

// Starts the window with a zone 9:30 west of UTC in place, as the program would find it.
class StartUpInZoneTest : public CommandTest {
 protected:
  void SetUp() override {
    zone_ = std::make_unique<ScopedControlledZone>(FixedOffsetZone(-(9 * 3600 + 30 * 60)));
    CommandTest::SetUp();
  }
  void TearDown() override {
    CommandTest::TearDown();
    zone_.reset();
  }

 private:
  std::unique_ptr<ScopedControlledZone> zone_;
};

TEST_F(StartUpInZoneTest, ListedDatesAreInTheZoneReadAtStartUp) {
  TempDir tree;
  MakeFile(tree / "march.txt", "m");
  SetModificationTime(tree / "march.txt", 1614897000);  // 2021-03-04 22:30:00 UTC
  MakeFile(tree / "new-year.txt", "n");
  SetModificationTime(tree / "new-year.txt", 1577822400);  // 2019-12-31 20:00:00 UTC
  SetFolder(tree.path());
  form->qlxCheckGroup2.SetChecked(2, true);
  ASSERT_EQ(std::vector<std::string>{"Listing Complete"}, [&] {
    std::vector<std::string> titles;
    for (const ShownBox& box : Press(form->qlxList)) titles.push_back(box.title);
    return titles;
  }());
  const std::string text = BufferText();
  EXPECT_NE(std::string::npos, text.find("march.txt\t2021-03-04 13:00")) << text;
  EXPECT_NE(std::string::npos, text.find("new-year.txt\t2019-12-31 10:30")) << text;
}

TEST_F(StartUpInZoneTest, IdlePromptIsSetBeforeTheWindowShows) {
  EXPECT_EQ("Please choose a directory to list", DefaultStatusText);
  EXPECT_EQ("Please choose a directory to list", form->qlxStatusBar.SimpleText());
}

}  // namespace
}  // namespace qlx::ui::testing

// Pure rules of the controls: how the check group shares its row, and where the folder dialog
// opens.
#include <gtest/gtest.h>
#include <unistd.h>

#include <numeric>
#include <string>
#include <vector>

#include "components/controls.h"
#include "components/directory_edit.h"
#include "tests/support/temp_tree.h"

namespace qlx::components {
namespace {

// Runs tables of named cases through three functions of the controls and compares the exact
// results, with no window opened. Width sharing and path cleaning work on literal values, while
// the dialog plan needs a real folder and file on disk and a changed working directory, which is
// put back after its loop. A mismatch is reported under its case name and the loop goes on.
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
    // Rounding each share alone would lose a pixel: 10 over three equal boxes gives 3, 3, 3.
    // Rounding the running edges 3.33, 6.67 and 10 to 3, 7 and 10 gives the expected 3, 4, 3.
    std::vector<int> widths = TCheckGroup::ShareWidths(c.natural, c.available);
    EXPECT_EQ(c.widths, widths);
    if (!c.natural.empty()) {
      EXPECT_EQ(c.available, std::accumulate(widths.begin(), widths.end(), 0));
    }
  }
}

TEST(CleanAndExpandPathTest, CleansAndMakesAbsolute) {
  struct Case {
    const char* name;
    const char* path;
    const char* cleaned;
  };
  const Case cases[] = {
      {"absolute unchanged", "/usr/share", "/usr/share"},
      {"surrounding blanks", "  /usr/share \t", "/usr/share"},
      {"inner blanks kept", "/my folder/a b", "/my folder/a b"},
      {"doubled slashes", "//usr///share//", "/usr/share"},
      {"dot steps", "/usr/./share/.", "/usr/share"},
      {"dot-dot steps", "/usr/lib/../share", "/usr/share"},
      {"dot-dot above the root", "/../../etc", "/etc"},
      {"relative", "docs/new", "/home/user/docs/new"},
      {"relative with dot-dot", "../other", "/home/other"},
      {"tilde is a name", "~/x", "/home/user/~/x"},
      {"root", "/", "/"},
      {"only dots", "/./..", "/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The base matters only for relative text: ../other climbs from /home/user to /home/other.
    EXPECT_EQ(c.cleaned, TDirectoryEdit::CleanAndExpandPath(c.path, "/home/user"));
  }
}

TEST(FolderDialogPlanTest, OpensInAnExistingFolderOrPreselectsTheCleanedName) {
  qlx::testing::TempDir tmp;
  qlx::testing::MakeFolder(tmp / "sub");
  qlx::testing::MakeFile(tmp / "file");
  struct Case {
    const char* name;
    std::string text;
    FolderDialogStart start;
  };
  // An existing folder keeps its trailing slash, while other non-empty text becomes a cleaned name
  // to preselect: x/.. cancels out even though x was never created.
  const Case cases[] = {
      {"existing folder", tmp / "sub", {tmp / "sub", ""}},
      {"existing folder with trailing slash", tmp / "sub/", {tmp / "sub/", ""}},
      {"relative existing folder", "sub", {tmp.path() + "/sub", ""}},
      {"missing folder", tmp / "missing", {"", tmp / "missing"}},
      {"missing, untidy", "  " + tmp.path() + "//x/../missing  ", {"", tmp / "missing"}},
      {"a file", tmp / "file", {"", tmp / "file"}},
      {"relative missing", "missing/..//gone", {"", tmp / "gone"}},
      {"empty", "", {"", ""}},
      {"spaces only", "   ", {"", tmp.path()}},
  };
  std::string saved(4096, '\0');
  ASSERT_NE(nullptr, getcwd(saved.data(), saved.size()));
  // The working directory is process-wide, so the loop below uses EXPECT checks, which carry on
  // after a mismatch and let the restore run.
  ASSERT_EQ(0, chdir(tmp.path().c_str()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FolderDialogStart start = TDirectoryEdit::FolderDialogPlan(c.text, tmp.path());
    EXPECT_EQ(c.start.folder, start.folder);
    EXPECT_EQ(c.start.preselect, start.preselect);
  }
  ASSERT_EQ(0, chdir(saved.c_str()));
}

}  // namespace
}  // namespace qlx::components

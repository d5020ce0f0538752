// Where the window's folder button opens its dialog: the component's plan with the window's
// folder rules, which are the listing engine's.
#include <gtest/gtest.h>

#include <string>

#include "components/directory_edit.h"
#include "tests/support/temp_tree.h"
#include "ui/listing_inputs.h"

namespace qlx::ui {
namespace {

using components::FolderDialogStart;
using components::TDirectoryEdit;
using qlx::testing::MakeFile;
using qlx::testing::MakeFolder;
using qlx::testing::MakeLink;
using qlx::testing::ScopedWorkingFolder;
using qlx::testing::TempDir;

// In each row at most one half of the plan is filled: an existing folder goes in folder, anything
// else that cleans to a path goes in preselect, and empty text fills neither.
TEST(FolderButtonRules, OpensInAnExistingFolderOrPreselectsTheCleanedName) {
  TempDir tmp;
  MakeFolder(tmp / "sub");
  MakeFolder(tmp / "real");
  MakeFolder(tmp / "real/inner");
  // Followed on disk, link/.. would lead to real, the parent of real/inner. The row expects the
  // temp folder instead, so ".." has to cancel the name before it in the text.
  MakeLink("real/inner", tmp / "link");
  MakeFile(tmp / "file");
  // Relative rows resolve against the working folder, so this must be in force before any plan is
  // made: "missing/..//gone" drops missing/.. and the doubled slash, and becomes gone under the
  // temp folder.
  ScopedWorkingFolder in_tmp(tmp.path());
  struct Case {
    const char* name;
    std::string text;
    FolderDialogStart start;
  };
  // Empty and blank text differ: "" gives no path at all, while three spaces clean to the working
  // folder, which is preselected although it exists.
  const Case cases[] = {
      {"existing folder", tmp / "sub", {tmp / "sub", ""}},
      {"existing folder with trailing slash", tmp / "sub/", {tmp / "sub", ""}},
      {"relative existing folder", "sub", {tmp / "sub", ""}},
      {"dots in an existing folder", "./sub/../sub/.", {tmp / "sub", ""}},
      {"a link's parent is the folder holding the link", "link/..", {tmp.path(), ""}},
      {"missing folder", tmp / "missing", {"", tmp / "missing"}},
      {"missing, untidy", "  " + tmp.path() + "//x/../missing  ", {"", tmp / "missing"}},
      {"a file", tmp / "file", {"", tmp / "file"}},
      {"relative missing", "missing/..//gone", {"", tmp / "gone"}},
      {"relative missing with blanks", "\t gone/./x/.. ", {"", tmp / "gone"}},
      {"blanks inside stay", "  my gone  folder ", {"", tmp / "my gone  folder"}},
      {"missing above the root", "/../../missing", {"", "/missing"}},
      {"empty", "", {"", ""}},
      {"spaces only", "   ", {"", tmp.path()}},
  };
  for (const Case& c : cases) {
    // Names the row in a failure message, since all rows share the same two checks.
    SCOPED_TRACE(c.name);
    FolderDialogStart start = TDirectoryEdit::FolderDialogPlan(c.text, FolderButtonRules());
    EXPECT_EQ(c.start.folder, start.folder);
    EXPECT_EQ(c.start.preselect, start.preselect);
  }
}

}  // namespace
}  // namespace qlx::ui

/*
 * Checks when FolderExists answers true: for a text that leads, through links if need be, to a
 * folder the process can reach. One test asks about absolute texts over a tree of folders, links
 * and special files, one resolves relative texts from a changed working folder, and one asks in an
 * unprivileged child, where the rights on the parent decide.
 */
#include "listing/folder_exists.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "tests/support/temp_tree.h"

namespace qlx::listing {
namespace {

using qlx::testing::ChangeMode;
using qlx::testing::MakeFifo;
using qlx::testing::MakeFolder;
using qlx::testing::MakeTree;
using qlx::testing::ModeForUnprivileged;
using qlx::testing::RunUnprivileged;
using qlx::testing::ScopedWorkingFolder;
using qlx::testing::TempDir;

TEST(FolderExists, AbsoluteTexts) {
  TempDir tmp;
  MakeTree(tmp.path(), {"folder/", "folder/inner/", ".hidden/", "file", "to_folder->folder",
                        "to_to_folder->to_folder", "to_file->file", "dangling->missing",
                        "loop->loop", "to_root->/"});
  MakeFifo(tmp / "fifo");
  // Mode 0 forbids reading and entering the folder, yet the answer expected is true: asking about
  // a folder needs rights on the path to it, not on the folder itself.
  MakeFolder(tmp / "locked", 0);
  struct Case {
    const char* name;
    std::string text;
    bool expected;
  };
  const Case cases[] = {
      {"empty", "", false},
      {"root", "/", true},
      {"two slashes keep one: the root", "//", true},
      {"folder", tmp / "folder", true},
      {"folder with one trailing slash", tmp / "folder/", true},
      {"folder with two trailing slashes", tmp / "folder//", true},
      {"nested folder", tmp / "folder/inner", true},
      {"dot inside", tmp / "folder/.", true},
      {"dot dot inside", tmp / "folder/inner/..", true},
      {"hidden folder", tmp / ".hidden", true},
      {"folder without any permission", tmp / "locked", true},
      {"regular file", tmp / "file", false},
      {"regular file with trailing slash", tmp / "file/", false},
      {"FIFO", tmp / "fifo", false},
      {"character device", "/dev/null", false},
      {"link to folder", tmp / "to_folder", true},
      {"link to folder with trailing slash", tmp / "to_folder/", true},
      {"link to link to folder", tmp / "to_to_folder", true},
      {"link to root", tmp / "to_root", true},
      {"link to file", tmp / "to_file", false},
      {"dangling link", tmp / "dangling", false},
      {"dangling link with trailing slash", tmp / "dangling/", false},
      {"link loop", tmp / "loop", false},
      {"missing", tmp / "missing", false},
      {"below a regular file", tmp / "file/folder", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The odd value makes a leaked errno visible: rows such as the missing path or the link loop
    // fail inside the system, and the caller must still find 4242 afterwards.
    errno = 4242;
    EXPECT_EQ(c.expected, FolderExists(c.text));
    EXPECT_EQ(4242, errno);
  }
}

TEST(FolderExists, RelativeTextsUseTheWorkingFolder) {
  TempDir tmp;
  MakeTree(tmp.path(), {"with_tilde/", "with_tilde/~/", "with_tilde/sub/", "with_tilde/file",
                        "without_tilde/"});
  struct Case {
    const char* name;
    const char* working_folder;
    const char* text;
    bool expected;
  };
  const Case cases[] = {
      {"plain name", "with_tilde", "sub", true},
      {"dot slash", "with_tilde", "./sub", true},
      {"dot", "with_tilde", ".", true},
      {"dot dot", "with_tilde", "..", true},
      {"parent then name", "with_tilde", "../without_tilde", true},
      {"file", "with_tilde", "file", false},
      {"missing", "with_tilde", "nothing", false},
      // "~" is an ordinary name, never the home folder.
      {"tilde names a folder here", "with_tilde", "~", true},
      {"tilde with trailing slash", "with_tilde", "~/", true},
      {"tilde names nothing here", "without_tilde", "~", false},
      {"tilde slash names nothing here", "without_tilde", "~/", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The folder is entered before the question because c.text is relative: "~" is found from
    // with_tilde, which holds a folder of that name, and not from without_tilde.
    ScopedWorkingFolder in_folder(tmp / c.working_folder);
    EXPECT_EQ(c.expected, FolderExists(c.text));
  }
}

TEST(FolderExists, NeedsSearchPermissionOnTheParent) {
  TempDir tmp;
  struct Case {
    const char* name;
    // Permission digits, 4 for read and 1 for search: 5 grants both, 4 lets names be read but
    // nothing below be reached.
    unsigned parent_rights;
    unsigned folder_rights;
    std::string expected;
  };
  // Rights of the user the check runs as.
  const Case cases[] = {
      {"parent readable and searchable", 5, 5, "1"},
      {"parent searchable only", 1, 5, "1"},
      {"folder itself closed", 5, 0, "1"},
      {"parent readable, not searchable", 4, 5, "0"},
      {"parent closed", 0, 5, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The row's name doubles as the folder name, so names must differ and hold no slash.
    const std::string parent = tmp / c.name;
    MakeFolder(parent);
    MakeFolder(parent + "/folder", ModeForUnprivileged(c.folder_rights));
    // Closed last: with the search right already gone from the parent, a test not run as root
    // could not create the folder inside it.
    ChangeMode(parent, ModeForUnprivileged(c.parent_rights));
    const std::string folder = parent + "/folder";
    const std::string answer = RunUnprivileged([&folder] {
      // A child that kept root would answer "still root 1" or "still root 0", which matches no
      // row, instead of passing because root skips permission checks.
      return std::string(getuid() == 0 ? "still root " : "") + (FolderExists(folder) ? "1" : "0");
    });
    EXPECT_EQ(c.expected, answer);
  }
}
}  // namespace
}  // namespace qlx::listing

#include "listing/locate_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <string>

#include "tests/support/temp_tree.h"

namespace qlx::listing {
namespace {

using qlx::testing::MakeFolderChain;
using qlx::testing::MakeTree;
using qlx::testing::ScopedWorkingFolder;
using qlx::testing::TempDir;

// A folder text is accepted when it names a folder both as the system reads it and as its
// text reads, "." and ".." resolved; the walk then opens the resolved form. Only texts with ".."
// after a link read differently.
TEST(LocateFolder, AcceptsWhatNamesAFolderBothWays) {
  TempDir tmp;
  MakeTree(tmp.path(), {"sub/", "~x/", "file.txt", "real/", "real/inner/", "real/t/", "t2/",
                        "link->real/inner", "to_file->file.txt"});
  ScopedWorkingFolder in_tmp(tmp.path());
  struct Case {
    const char* text;
    std::optional<std::string> located;
  };
  const Case cases[] = {
      {"sub", tmp / "sub"},
      {"sub/", tmp / "sub"},
      {"./sub//", tmp / "sub"},
      {"~x", tmp / "~x"},
      {"link", tmp / "link"},
      {"link/", tmp / "link"},
      {"link/..", tmp.path()},
      {"link/../sub", std::nullopt},  // the system finds no real/sub
      {"/", "/"},
      {"//", "/"},
      {"/..", "/"},
      {".", tmp.path()},
      {"nosuch/..", std::nullopt},
      {"file.txt/..", std::nullopt},
      {"to_file/..", std::nullopt},
      {"file.txt", std::nullopt},
      // The system finds real/t, the text names t beside the link: refused.
      {"link/../t", std::nullopt},
      // The text names t2 beside the link, the system finds no real/t2: refused.
      {"link/../t2", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.located, LocateFolder(c.text));
  }
}

// A refused text comes with the reason the system gives for it: for the text itself first,
// then for its form with ".." taken on the text.
TEST(LocateFolder, SaysWhyItRefuses) {
  TempDir tmp;
  MakeTree(tmp.path(),
           {"sub/", "file.txt", "real/", "real/inner/", "real/t/", "t2/", "link->real/inner",
            "to_file->file.txt", "dangling->nowhere", "loop->loop"});
  ScopedWorkingFolder in_tmp(tmp.path());
  struct Case {
    const char* text;
    int error;
  };
  const Case cases[] = {
      {"", ENOENT},
      {"missing", ENOENT},
      {"missing/deeper", ENOENT},
      {"file.txt", ENOTDIR},
      {"file.txt/", ENOTDIR},
      {"file.txt/deeper", ENOTDIR},
      {"to_file", ENOTDIR},
      {"dangling", ENOENT},
      {"loop", ELOOP},
      {"/dev/null", ENOTDIR},
      {"nosuch/..", ENOENT},
      {"file.txt/..", ENOTDIR},
      // The system finds real/t, the text names t beside the link, which does not exist.
      {"link/../t", ENOENT},
      // The system finds no real/t2.
      {"link/../t2", ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    FolderRefusal refusal;
    EXPECT_EQ(std::nullopt, LocateFolder(c.text, &refusal));
    EXPECT_EQ(c.error, refusal.error) << std::strerror(refusal.error);
    EXPECT_FALSE(refusal.working_folder_unknown);
  }
  FolderRefusal untouched{.error = 12345, .working_folder_unknown = true};
  EXPECT_EQ(tmp / "sub", LocateFolder("sub", &untouched));
  EXPECT_EQ(12345, untouched.error) << "an accepted text leaves the reason alone";
}

TEST(LocateFolder, RelativeTextWithoutAWorkingFolder) {
  TempDir tmp;
  MakeTree(tmp.path(), {"gone/"});
  ScopedWorkingFolder in_gone(tmp / "gone");
  ASSERT_EQ(0, rmdir((tmp / "gone").c_str()));
  for (const char* text : {".", "x", ""}) {
    SCOPED_TRACE(text);
    FolderRefusal refusal;
    EXPECT_EQ(std::nullopt, LocateFolder(text, &refusal));
    EXPECT_TRUE(refusal.working_folder_unknown);
    EXPECT_EQ(ENOENT, refusal.error);
  }
  FolderRefusal refusal;
  EXPECT_EQ(tmp.path(), LocateFolder(tmp.path(), &refusal));
}

// A text far longer than one system call takes names its folder like a short one.
TEST(LocateFolder, TextsLongerThanOneSystemCallTakes) {
  TempDir tmp;
  int fd = -1;
  const std::string relative =
      MakeFolderChain(tmp.path(), std::string(100, 'x'), 2 * PATH_MAX, &fd);
  ASSERT_EQ(0, symlinkat("..", fd, "up"));
  const int file = openat(fd, "file.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(file, 0);
  close(file);
  close(fd);
  const std::string deep = tmp / relative;
  const std::string parent = deep.substr(0, deep.rfind('/'));
  ScopedWorkingFolder in_tmp(tmp.path());
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::string> located;
  };
  const Case cases[] = {
      {"absolute", deep, deep},
      {"absolute, trailing slash", deep + "/", deep},
      {"relative", relative, deep},
      {"doubled slashes", "./" + relative + "//.", deep},
      {"link to a folder", deep + "/up", deep + "/up"},
      {"dot-dot after a link: read on the text", deep + "/up/..", deep},
      {"a file", deep + "/file.txt", std::nullopt},
      {"dot-dot", deep + "/..", parent},
      {"missing", deep + "/missing", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_GT(c.text.size(), static_cast<std::size_t>(PATH_MAX));
    EXPECT_EQ(c.located, LocateFolder(c.text));
  }
}
}  // namespace
}  // namespace qlx::listing

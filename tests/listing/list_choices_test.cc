// The walk's choices that only the command line makes: a depth limit, hidden entries, links not
// followed. Their defaults are the window's listing, which the other walker tests pin.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstddef>
#include <ctime>
#include <stdexcept>
#include <string>
#include <vector>

#include "listing/list_folder.h"
#include "tests/listing/walk_support.h"
#include "tests/support/temp_tree.h"

namespace qlx::listing {
namespace {

using qlx::testing::MakeFifo;
using qlx::testing::MakeTree;
using qlx::testing::SetModificationTime;
using qlx::testing::TempDir;
using testing::Sorted;
using testing::VectorMemo;

TEST(ListChoices, DefaultsAreTheWindowsListing) {
  const ListChoices choices;
  EXPECT_EQ(ListChoices::kNoDepthLimit, choices.max_depth);
  EXPECT_FALSE(choices.hidden_entries);
  EXPECT_TRUE(choices.follow_links);
}

// Depth is counted as find -maxdepth counts it; the folders of the last level give their lines
// but are not opened.
TEST(ListChoices, MaxDepthCountsLevelsBelowTheFolder) {
  TempDir tmp;
  MakeTree(tmp.path(),
           {"a.txt", "s1/", "s1/b.txt", "s1/s2/", "s1/s2/c.txt", "s1/s2/s3/", "s1/s2/s3/d.txt"});
  struct Case {
    std::size_t max_depth;
    bool scan;
    std::vector<std::string> lines;  ///< sorted
    std::size_t folders_opened;
  };
  const Case cases[] = {
      {1, true, {"a.txt", "s1/"}, 1},
      {2, true, {"a.txt", "b.txt", "s1/", "s2/"}, 2},
      {3, true, {"a.txt", "b.txt", "c.txt", "s1/", "s2/", "s3/"}, 3},
      {4, true, {"a.txt", "b.txt", "c.txt", "d.txt", "s1/", "s2/", "s3/"}, 4},
      {1000, true, {"a.txt", "b.txt", "c.txt", "d.txt", "s1/", "s2/", "s3/"}, 4},
      {ListChoices::kNoDepthLimit,
       true,
       {"a.txt", "b.txt", "c.txt", "d.txt", "s1/", "s2/", "s3/"},
       4},
      // Without a walk of sub-folders there is one level whatever the limit.
      {3, false, {"a.txt", "s1/"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("depth " + std::to_string(c.max_depth) + (c.scan ? ", sub-folders" : ""));
    ListChoices choices = testing::Choices(ShowMode::kFilesAndFolders, c.scan);
    choices.max_depth = c.max_depth;
    VectorMemo memo;
    EXPECT_EQ(c.folders_opened, ListFolder(tmp.path(), choices, memo));
    EXPECT_EQ(c.lines, Sorted(memo.lines));
  }
}

TEST(ListChoices, HiddenEntriesAreListedAndWalked) {
  TempDir tmp;
  MakeTree(tmp.path(), {".h", ".hd/", ".hd/in", "..notes", "v/", "v/.x", "v/.y/", "v/.y/deep"});
  struct Case {
    bool hidden;
    std::vector<std::string> lines;  ///< sorted
  };
  const Case cases[] = {
      {false, {"..notes", "v/"}},
      {true, {"..notes", ".h", ".hd/", ".x", ".y/", "deep", "in", "v/"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hidden ? "hidden" : "default");
    ListChoices choices = testing::Choices(ShowMode::kFilesAndFolders, true);
    choices.hidden_entries = c.hidden;
    VectorMemo memo;
    ListFolder(tmp.path(), choices, memo);
    EXPECT_EQ(c.lines, Sorted(memo.lines));
  }
}

// Sets the modification time of the link `path` itself.
void SetLinkTime(const std::string& path, std::time_t seconds) {
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  if (utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
    throw std::runtime_error("utimensat " + path);
  }
}

// Without following, a link is an entry of its own whatever it leads to: its own size (the
// length of its target's text) and time, never a folder, never walked.
TEST(ListChoices, LinksNotFollowedAreEntriesOfTheirOwn) {
  TempDir tmp;
  MakeTree(tmp.path(), {"f=abc", "d/", "d/in", "to_f->f", "to_d->d", "dangling->nowhere"});
  MakeFifo(tmp / "fifo");
  MakeTree(tmp.path(), {"to_fifo->fifo", ".hidden_link->d"});
  const testing::ScopedLocalOffset utc(0);
  SetModificationTime(tmp / "f", 1000000000);  // 2001-09-09 01:46:40
  SetModificationTime(tmp / "d", 1000000000);
  for (const char* link : {"to_f", "to_d", "dangling", "to_fifo", ".hidden_link"}) {
    SetLinkTime(tmp / link, 1100000000);  // 2004-11-09 11:33:20
  }
  struct Case {
    const char* name;
    bool follow;
    bool hidden;
    ShowMode show;
    std::vector<std::string> lines;  ///< sorted
  };
  const Case cases[] = {
      {"followed",
       true,
       false,
       ShowMode::kFilesAndFolders,
       {"d/\t-\t2001-09-09 01:46", "f\t3\t2001-09-09 01:46", "in\t0", "in\t0",
        "to_d/\t-\t2001-09-09 01:46", "to_f\t3\t2001-09-09 01:46"}},
      {"not followed",
       false,
       false,
       ShowMode::kFilesAndFolders,
       {"d/\t-\t2001-09-09 01:46", "dangling\t7\t2004-11-09 11:33", "f\t3\t2001-09-09 01:46",
        "in\t0", "to_d\t1\t2004-11-09 11:33", "to_f\t1\t2004-11-09 11:33",
        "to_fifo\t4\t2004-11-09 11:33"}},
      {"not followed, files",
       false,
       false,
       ShowMode::kFiles,
       {"dangling\t7\t2004-11-09 11:33", "f\t3\t2001-09-09 01:46", "in\t0",
        "to_d\t1\t2004-11-09 11:33", "to_f\t1\t2004-11-09 11:33", "to_fifo\t4\t2004-11-09 11:33"}},
      {"not followed, folders", false, false, ShowMode::kFolders, {"d/\t-\t2001-09-09 01:46"}},
      {"not followed, hidden too",
       false,
       true,
       ShowMode::kFilesAndFolders,
       {".hidden_link\t1\t2004-11-09 11:33", "d/\t-\t2001-09-09 01:46",
        "dangling\t7\t2004-11-09 11:33", "f\t3\t2001-09-09 01:46", "in\t0",
        "to_d\t1\t2004-11-09 11:33", "to_f\t1\t2004-11-09 11:33", "to_fifo\t4\t2004-11-09 11:33"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ListChoices choices = testing::Choices(c.show, true, {.size = true, .date = true});
    choices.follow_links = c.follow;
    choices.hidden_entries = c.hidden;
    VectorMemo memo;
    ListFolder(tmp.path(), choices, memo);
    std::vector<std::string> lines;
    // "in" is the only entry whose time the test does not set: its date is cut off.
    for (const std::string& line : memo.lines) {
      lines.push_back(line.starts_with("in\t") ? line.substr(0, line.rfind('\t')) : line);
    }
    EXPECT_EQ(c.lines, Sorted(lines));
  }
}

}  // namespace
}  // namespace qlx::listing

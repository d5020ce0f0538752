#include "listing/list_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "listing/local_time.h"
#include "tests/listing/walk_support.h"
#include "tests/support/temp_tree.h"

namespace qlx::listing {
namespace {

using qlx::testing::ChangeMode;
using qlx::testing::MakeFifo;
using qlx::testing::MakeFile;
using qlx::testing::MakeFolder;
using qlx::testing::MakeLink;
using qlx::testing::MakeSocket;
using qlx::testing::MakeSparseFile;
using qlx::testing::MakeTree;
using qlx::testing::ModeForUnprivileged;
using qlx::testing::RunUnprivileged;
using qlx::testing::ScopedWorkingFolder;
using qlx::testing::SetModificationTime;
using qlx::testing::TempDir;
using testing::At;
using testing::kLineFormatCases;
using testing::List;
using testing::Oracle;
using testing::ScopedLocalOffset;
using testing::Sorted;
using testing::VectorMemo;

constexpr ShowMode kFiles = ShowMode::kFiles;
constexpr ShowMode kFolders = ShowMode::kFolders;
constexpr ShowMode kFilesAndFolders = ShowMode::kFilesAndFolders;
constexpr LineFields kAllFields{.full_path = true, .size = true, .date = true};
constexpr LineFields kFullPath{.full_path = true};

std::string CurrentFolder() {
  char* current = getcwd(nullptr, 0);
  if (current == nullptr) throw std::runtime_error("getcwd");
  std::string result = current;
  std::free(current);
  return result;
}

int OpenDescriptors() {
  int count = 0;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) throw std::runtime_error("opendir /proc/self/fd");
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(dir);
  return count;
}

// The walk: which lines, in which order.

// The example tree: /data holds notes.txt, archive/, tasks.txt and photos/; archive holds
// old.txt; photos holds cat.jpg and 2013/, which holds a.jpg.
void MakeDataTree(const std::string& data) {
  MakeFolder(data);
  MakeTree(data, {"notes.txt", "archive/", "tasks.txt", "photos/", "archive/old.txt",
                  "photos/cat.jpg", "photos/2013/", "photos/2013/a.jpg"});
}

TEST(ListFolder, DataExampleFollowsTheFoldersReadOrder) {
  TempDir tmp;
  const std::string data = tmp / "data";
  MakeDataTree(data);
  struct Case {
    const char* name;
    ShowMode show;
    bool scan;
    std::vector<std::string> lines;  // in any order; the order itself comes from the oracle
    int folders_walked;
  };
  const Case cases[] = {
      {"files and folders",
       kFilesAndFolders,
       true,
       {"notes.txt", "archive/", "tasks.txt", "photos/", "old.txt", "cat.jpg", "2013/", "a.jpg"},
       4},
      {"files", kFiles, true, {"notes.txt", "tasks.txt", "old.txt", "cat.jpg", "a.jpg"}, 4},
      {"folders", kFolders, true, {"archive/", "photos/", "2013/"}, 4},
      {"nothing selected still walks the tree", ShowMode::kNothing, true, {}, 4},
      {"an unknown mode lists nothing", static_cast<ShowMode>(3), true, {}, 4},
      {"the lowest mode lists nothing", static_cast<ShowMode>(INT32_MIN), true, {}, 4},
      {"folders, top level only", kFolders, false, {"archive/", "photos/"}, 1},
      {"files, top level only", kFiles, false, {"notes.txt", "tasks.txt"}, 1},
      {"all, top level only",
       kFilesAndFolders,
       false,
       {"notes.txt", "archive/", "tasks.txt", "photos/"},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int walked = 0;
    const std::vector<std::string> lines = List(data, c.show, c.scan, {}, &walked);
    EXPECT_EQ(Oracle(data, c.show, c.scan), lines);
    EXPECT_EQ(Sorted(c.lines), Sorted(lines));
    EXPECT_EQ(c.folders_walked, walked);
  }
}

// The order does not come from the oracle alone: a folder's own lines come first, then each
// sub-folder's whole tree, in the order the sub-folders were found.
TEST(ListFolder, EachSubFolderTreeFollowsTheFolderItsWholeTreeBeforeTheNext) {
  TempDir tmp;
  const std::string data = tmp / "data";
  MakeDataTree(data);
  const std::vector<std::string> lines = List(data, kFilesAndFolders, true);
  ASSERT_EQ(8u, lines.size());
  EXPECT_EQ(Sorted({"notes.txt", "archive/", "tasks.txt", "photos/"}),
            Sorted({lines.begin(), lines.begin() + 4}));
  auto position = [&](std::string_view line) {
    return std::find(lines.begin(), lines.end(), line) - lines.begin();
  };
  const bool photos_first = position("photos/") < position("archive/");
  const std::vector<std::string> archive_tree = {"old.txt"};
  const std::vector<std::string> photos_tree_top = {"cat.jpg", "2013/"};
  std::vector<std::string> rest(lines.begin() + 4, lines.end());
  if (photos_first) {
    EXPECT_EQ(Sorted(photos_tree_top), Sorted({rest.begin(), rest.begin() + 2}));
    EXPECT_EQ("a.jpg", rest[2]);
    EXPECT_EQ("old.txt", rest[3]);
  } else {
    EXPECT_EQ("old.txt", rest[0]);
    EXPECT_EQ(Sorted(photos_tree_top), Sorted({rest.begin() + 1, rest.begin() + 3}));
    EXPECT_EQ("a.jpg", rest[3]);
  }
}

TEST(ListFolder, WorkedExamplesOfTheLineFormat) {
  constexpr std::int32_t kOffset = 3600;
  ScopedLocalOffset offset(kOffset);
  TempDir tmp;
  const std::string docs = tmp / "docs";
  MakeFolder(docs);
  MakeSparseFile(docs + "/notes.txt", testing::kNotesSize);
  MakeFolder(docs + "/archive");
  SetModificationTime(docs + "/notes.txt", testing::kNotesLocal - kOffset);
  SetModificationTime(docs + "/archive", testing::kArchiveLocal - kOffset);
  for (const testing::LineFormatCase& c : kLineFormatCases) {
    SCOPED_TRACE(c.name);
    const std::string notes = At(c.notes, docs);
    const std::string archive = At(c.archive, docs);
    EXPECT_EQ(Sorted({notes, archive}), Sorted(List(docs, kFilesAndFolders, true, c.fields)));
    EXPECT_EQ(std::vector<std::string>{notes}, List(docs, kFiles, true, c.fields));
    EXPECT_EQ(std::vector<std::string>{archive}, List(docs, kFolders, true, c.fields));
  }
}

TEST(ListFolder, SizesAndDatesOfRealEntries) {
  ScopedLocalOffset offset(0);
  TempDir tmp;
  const std::string root = tmp.path();
  MakeFile(root + "/empty");
  MakeFile(root + "/three", "abc");
  MakeSparseFile(root + "/huge", 5368709120LL);
  MakeTree(root, {"folder/", "folder/a=0123456789", "to_three->three", "to_folder->folder"});
  SetModificationTime(root + "/empty", 0);
  SetModificationTime(root + "/three", 1583020799);   // 2020-02-29 23:59:59 UTC
  SetModificationTime(root + "/huge", 1390381559);    // 2014-01-22 09:05:59 UTC
  SetModificationTime(root + "/folder", 1388534342);  // 2013-12-31 23:59:02 UTC
  EXPECT_EQ(Sorted({"empty\t0\t1970-01-01 00:00", "three\t3\t2020-02-29 23:59",
                    "huge\t5368709120\t2014-01-22 09:05", "folder/\t-\t2013-12-31 23:59",
                    "to_three\t3\t2020-02-29 23:59", "to_folder/\t-\t2013-12-31 23:59"}),
            Sorted(List(root, kFilesAndFolders, false, {.size = true, .date = true})));
}

TEST(ListFolder, NamesAreCarriedByteForByte) {
  TempDir tmp;
  const std::string root = tmp.path();
  MakeTree(root, {"tab\there", "line\nfeed", "back\\slash", "\xff\xfe\x80 bad", "~", "dir\tx/",
                  "dir\tx/in\nner", "dir\tx/\xc3\x28/", "dir\tx/\xc3\x28/deep\\est"});
  EXPECT_EQ(Sorted(At({"tab\there\t@/tab\there", "line\nfeed\t@/line\nfeed",
                       "back\\slash\t@/back\\slash", "\xff\xfe\x80 bad\t@/\xff\xfe\x80 bad",
                       "~\t@/~", "dir\tx/\t@/dir\tx", "in\nner\t@/dir\tx/in\nner",
                       "\xc3\x28/\t@/dir\tx/\xc3\x28", "deep\\est\t@/dir\tx/\xc3\x28/deep\\est"},
                      root)),
            Sorted(List(root, kFilesAndFolders, true, kFullPath)));
  EXPECT_EQ(Oracle(root, kFilesAndFolders, true, kFullPath),
            List(root, kFilesAndFolders, true, kFullPath));
}

TEST(ListFolder, HiddenAndSpecialEntriesAreNeitherListedNorWalked) {
  TempDir tmp;
  const std::string root = tmp.path();
  MakeTree(root, {".git/", ".git/config", ".git/objects/", ".git/objects/x", ".profile", "..notes",
                  "...dots/", "...dots/inside", "visible.txt", "dangling->nowhere", "loop->loop"});
  MakeFifo(root + "/fifo");
  MakeSocket(root + "/socket");
  MakeLink("/dev/null", root + "/to_device");
  int walked = 0;
  EXPECT_EQ(Sorted(At({"..notes\t@/..notes", "...dots/\t@/...dots", "inside\t@/...dots/inside",
                       "visible.txt\t@/visible.txt"},
                      root)),
            Sorted(List(root, kFilesAndFolders, true, kFullPath, &walked)));
  EXPECT_EQ(2, walked) << "only the top folder and ...dots are walked";
}

TEST(ListFolder, EmptyFolderGivesNoLine) {
  TempDir tmp;
  int walked = 0;
  EXPECT_TRUE(List(tmp.path(), kFilesAndFolders, true, kAllFields, &walked).empty());
  EXPECT_EQ(1, walked);
}

// Whatever the columns ask, and so whichever entries' status the walk asks, the lines are those
// of the walk that asks every entry's status by its full path, in the same order: for every
// kind of entry, as the tests' user and as a user whom two folders refuse.
TEST(ListFolder, EveryKindOfEntryListsAsTheWalkThatAsksEachStatus) {
  TempDir tmp;
  const std::string root = tmp / "tree";
  MakeFolder(root);
  testing::MakeEveryKindTree(root);
  const auto compare_all = [&root] {
    std::string mismatches;
    int compared = 0;
    for (ShowMode show : {kFiles, kFolders, kFilesAndFolders, ShowMode::kNothing}) {
      for (bool scan : {false, true}) {
        for (LineFields fields : {LineFields{}, kFullPath, LineFields{.date = true}, kAllFields}) {
          const std::vector<std::string> oracle = Oracle(root, show, scan, fields);
          const std::vector<std::string> lines = List(root, show, scan, fields);
          ++compared;
          if (lines != oracle) {
            mismatches += "show " + std::to_string(static_cast<int>(show)) + " scan " +
                          std::to_string(scan) + " fields " + std::to_string(fields.full_path) +
                          std::to_string(fields.size) + std::to_string(fields.date) + ": " +
                          std::to_string(lines.size()) + " lines, the oracle " +
                          std::to_string(oracle.size()) + "\n";
          }
        }
      }
    }
    return std::to_string(compared) + " compared\n" + mismatches;
  };
  EXPECT_EQ("32 compared\n", compare_all());
  EXPECT_EQ("32 compared\n", RunUnprivileged(compare_all));
  // The oracle itself sees what the fixture holds, for a user whom the two folders refuse.
  const std::string seen = RunUnprivileged([&root] {
    std::string text;
    for (const std::string& line : Sorted(Oracle(root, kFilesAndFolders, true))) {
      text += line + "\n";
    }
    return text;
  });
  std::string expected;
  for (const char* line :
       {"...dots/",      "..notes",  "deep.txt",      "deep.txt",   "deep.txt",   "deep.txt",
        "empty",         "file.txt", "folder/",       "inner.txt",  "inner.txt",  "inner.txt",
        "locked/",       "sub/",     "sub/",          "sub/",       "to_file",    "to_folder/",
        "to_hidden/",    "to_sub/",  "to_to_folder/", "to_up_file", "to_up_file", "to_up_file",
        "unsearchable/", "x.txt",    "y.txt"}) {
    expected += std::string(line) + "\n";
  }
  EXPECT_EQ(expected, seen);
}

// A chain of links that passes the system's limit of links per path is followed one link at a
// time from each open folder, as bfs follows it, and listed whole: fifty links deep here.
TEST(ListFolder, LinkChainPastTheSystemsLimitIsListedWhole) {
  TempDir tmp;
  testing::MakeLinkChain(tmp.path(), 50);
  const std::string top = tmp / "D0";
  std::vector<std::string> expected;
  std::string below;  // "/n" once per link passed
  for (int i = 0; i <= 50; ++i) {
    expected.push_back("file" + std::to_string(i) + "\t" + top + below + "/file" +
                       std::to_string(i));
    if (i < 50) expected.push_back("n/\t" + top + below + "/n");
    below += "/n";
  }
  ASSERT_EQ(101u, expected.size());
  for (LineFields fields : {kFullPath, kAllFields}) {
    SCOPED_TRACE(fields.size ? "all columns" : "full path");
    testing::FailureLog failures;
    VectorMemo memo;
    ListFolder(top, testing::Choices(kFilesAndFolders, true, fields), memo, &failures);
    std::vector<std::string> name_and_path;
    for (const std::string& line : memo.lines) {
      const std::size_t second_tab = line.find('\t', line.find('\t') + 1);
      name_and_path.push_back(line.substr(0, second_tab));
    }
    EXPECT_EQ(Sorted(expected), Sorted(name_and_path));
    EXPECT_EQ(std::vector<std::string>{}, failures.failures);
  }
}

// More levels with sub-folders still to walk than the walk keeps open: the shallowest are given
// back and reached again when their turn comes; every line is still there, in the oracle's
// order, and the walk never holds more than its bound, those it reads ahead included.
TEST(ListFolder, LevelsBeyondTheOpenFolderBoundAreOpenedAgain) {
  TempDir tmp;
  const std::string root = tmp.path();
  constexpr int kLevels = 200;
  // Three sub-folders per level, in whatever order the file system gives them: the levels where
  // the deep one is not read last keep their folder open while it is walked.
  testing::MakeDeepTree(root, kLevels);
  for (ListChoices::ReadAhead read_ahead :
       {ListChoices::ReadAhead::kNever, ListChoices::ReadAhead::kAlways}) {
    SCOPED_TRACE(read_ahead == ListChoices::ReadAhead::kNever ? "read here" : "read ahead");
    const int before = OpenDescriptors();
    int most = 0;
    VectorMemo memo;
    memo.on_append = [&](std::string_view) { most = std::max(most, OpenDescriptors()); };
    testing::FailureLog failures;
    const std::size_t walked = ListFolder(
        root, testing::Choices(kFilesAndFolders, true, kFullPath, read_ahead), memo, &failures);
    EXPECT_EQ(Oracle(root, kFilesAndFolders, true, kFullPath), memo.lines);
    EXPECT_EQ(std::size_t{6 * kLevels}, memo.lines.size());
    EXPECT_EQ(std::size_t{3 * kLevels + 1}, walked);
    EXPECT_EQ(std::vector<std::string>{}, failures.failures);
    EXPECT_LE(most, before + 64) << "the folders kept, the one being listed among them";
    // Reading ahead, a folder's descriptor goes once its sub-folders are open: what is kept then
    // hangs on how far the threads are ahead.
    if (read_ahead == ListChoices::ReadAhead::kNever) {
      EXPECT_GE(most, before + 32 + 1) << "folders with sub-folders to walk are kept open";
    }
    EXPECT_EQ(before, OpenDescriptors());
  }
}

// Folder texts: however the folder is named, the lines are those of the folder it names.

TEST(ListFolder, FolderTextFormsGiveTheSameLines) {
  TempDir tmp;
  const std::string data = tmp / "data";
  MakeDataTree(data);
  ScopedWorkingFolder in_tmp(tmp.path());
  const std::string cwd = CurrentFolder();
  const std::vector<std::string> expected =
      Oracle(cwd + "/data", kFilesAndFolders, true, kAllFields);
  ASSERT_EQ(8u, expected.size());
  const std::string texts[] = {
      "data",
      "data/",
      "./data",
      "data//",
      "../" + cwd.substr(cwd.rfind('/') + 1) + "/data",
      "/" + cwd + "//data///",
      cwd + "/./data/photos/../../data/",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    EXPECT_EQ(expected, List(text, kFilesAndFolders, true, kAllFields));
  }
}

TEST(ListFolder, FolderNamedTildeUnderTheWorkingFolder) {
  TempDir tmp;
  MakeTree(tmp.path(), {"~/", "~/x.txt", "~/sub/", "~/sub/y.txt"});
  ScopedWorkingFolder in_tmp(tmp.path());
  const std::string cwd = CurrentFolder();
  for (const char* text : {"~", "~/", "./~"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(Sorted(At({"x.txt\t@/~/x.txt", "y.txt\t@/~/sub/y.txt"}, cwd)),
              Sorted(List(text, kFiles, true, kFullPath)));
  }
}

// "link/../t" is read on the text alone: the t beside the link, for the folder opened, every
// full path and every sub-folder walked, never the t beside the link's target.
TEST(ListFolder, DotDotAfterALinkFollowsTheText) {
  TempDir tmp;
  const std::string root = tmp.path();
  MakeTree(root, {"real/", "real/inner/", "link->real/inner", "real/t/", "real/t/s/",
                  "real/t/s/system_side.txt", "real/t/from_system.txt", "t/", "t/s/",
                  "t/s/text_side.txt", "t/from_text.txt"});
  EXPECT_EQ(Sorted(At({"s/\t@/t/s", "from_text.txt\t@/t/from_text.txt",
                       "text_side.txt\t@/t/s/text_side.txt"},
                      root)),
            Sorted(List(root + "/link/../t", kFilesAndFolders, true, kFullPath)));
}

TEST(ListFolder, RootGivesSingleSlashFullPaths) {
  const std::vector<std::string> lines = List("/", kFilesAndFolders, false, kFullPath);
  ASSERT_FALSE(lines.empty());
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    const std::size_t tab = line.rfind('\t');
    ASSERT_NE(std::string::npos, tab);
    std::string name = line.substr(0, tab);
    if (!name.empty() && name.back() == '/') name.pop_back();
    EXPECT_EQ("/" + name, line.substr(tab + 1));
  }
  struct stat status;
  if (stat("/etc", &status) == 0 && S_ISDIR(status.st_mode)) {
    EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), "etc/\t/etc"));
  }
  EXPECT_EQ(lines, List("//", kFilesAndFolders, false, kFullPath));
  EXPECT_EQ(lines, List("///", kFilesAndFolders, false, kFullPath));
  // The root's normal form is the empty text, so the empty text is the root too, wherever the
  // walk runs.
  EXPECT_EQ(lines, List("", kFilesAndFolders, false, kFullPath));
}

// A walk that runs round a cycle goes on until the paths grow too long for the system, doubling
// at each level with two links: stop it early so that the test fails instead of hanging.
std::vector<std::string> ListStoppingRunaways(const std::string& root, LineFields fields,
                                              int* folders_walked) {
  VectorMemo memo;
  memo.on_append = [&](std::string_view) {
    if (memo.lines.size() > 1000) throw std::runtime_error("the walk went round a cycle");
  };
  testing::FailureLog failures;
  *folders_walked = static_cast<int>(
      ListFolder(root, testing::Choices(kFilesAndFolders, true, fields), memo, &failures));
  EXPECT_EQ(std::vector<std::string>{}, failures.failures)
      << "a link back to the walk's own chain is not walked, and that is no failure";
  return memo.lines;
}

// Links and cycles. Expected lines name the tree as "@"; their order is the file system's, so
// they are compared as sets of lines, counted.

TEST(ListFolder, LinksAreFollowedAndCyclesAreNotWalkedTwice) {
  struct Case {
    const char* name;
    std::vector<std::string_view> tree;
    std::vector<std::string_view> lines;
    int folders_walked;
  };
  const Case cases[] = {
      {"a link to a folder is a folder, walked through its own name",
       {"real/", "real/in.txt=abc", "ln->real", "lf->real/in.txt"},
       {"real/\t@/real\t-", "ln/\t@/ln\t-", "lf\t@/lf\t3", "in.txt\t@/real/in.txt\t3",
        "in.txt\t@/ln/in.txt\t3"},
       3},
      {"a link to the folder itself",
       {"f.txt", "self->."},
       {"f.txt\t@/f.txt\t0", "self/\t@/self\t-"},
       1},
      {"one link back to the parent",
       {"f.txt", "a/", "a/g.txt", "a/up->.."},
       {"f.txt\t@/f.txt\t0", "a/\t@/a\t-", "g.txt\t@/a/g.txt\t0", "up/\t@/a/up\t-"},
       2},
      {"two links back to ancestors",
       {"a/", "a/b/", "a/b/h.txt", "a/b/up1->..", "a/b/up2->../.."},
       {"a/\t@/a\t-", "b/\t@/a/b\t-", "h.txt\t@/a/b/h.txt\t0", "up1/\t@/a/b/up1\t-",
        "up2/\t@/a/b/up2\t-"},
       3},
      {"a link to a sibling is walked",
       {"a/", "a/x.txt", "b/", "b/to_a->../a"},
       {"a/\t@/a\t-", "b/\t@/b\t-", "x.txt\t@/a/x.txt\t0", "to_a/\t@/b/to_a\t-",
        "x.txt\t@/b/to_a/x.txt\t0"},
       4},
      {"two links to one folder that is no ancestor are both walked",
       {"shared/", "shared/s.txt", "l1->shared", "l2->shared"},
       {"shared/\t@/shared\t-", "l1/\t@/l1\t-", "l2/\t@/l2\t-", "s.txt\t@/shared/s.txt\t0",
        "s.txt\t@/l1/s.txt\t0", "s.txt\t@/l2/s.txt\t0"},
       4},
      {"siblings linking to each other stop where they meet their own chain",
       {"a/", "b/", "a/to_b->../b", "b/to_a->../a"},
       {"a/\t@/a\t-", "b/\t@/b\t-", "to_b/\t@/a/to_b\t-", "to_a/\t@/a/to_b/to_a\t-",
        "to_a/\t@/b/to_a\t-", "to_b/\t@/b/to_a/to_b\t-"},
       5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const std::string root = tmp.path();
    for (std::string_view entry : c.tree) MakeTree(root, {entry});
    std::vector<std::string> expected;
    for (std::string_view line : c.lines) expected.push_back(At(line, root));
    int walked = 0;
    EXPECT_EQ(Sorted(expected),
              Sorted(ListStoppingRunaways(root, {.full_path = true, .size = true}, &walked)));
    EXPECT_EQ(c.folders_walked, walked);
  }
}

TEST(ListFolder, AbsoluteLinkToTheTopFolderIsNotWalked) {
  TempDir tmp;
  const std::string root = tmp.path();
  MakeTree(root, {"a/", "a/b/", "a/b/c.txt"});
  MakeLink(root, root + "/a/b/top");
  MakeLink(root + "/a", root + "/a/b/to_a");
  int walked = 0;
  EXPECT_EQ(Sorted(At({"a/", "b/", "c.txt", "top/", "to_a/"}, root)),
            Sorted(ListStoppingRunaways(root, {}, &walked)));
  EXPECT_EQ(3, walked);
}

// Failures along the way.

TEST(ListFolder, UnreadableFolderAddsNoLineAndTheWalkGoesOn) {
  struct Case {
    const char* name;
    unsigned rights;  // of the user the walk runs as
    bool reported;
  };
  const Case cases[] = {
      {"no permission at all", 0, true},
      {"search without read", 1, true},
      {"read without search", 4, true},
      {"read and search", 5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const std::string root = tmp.path();
    MakeTree(root, {"a/", "a/x.txt", "b/", "b/y.txt", "b/inner/", "b/inner/deep.txt", "c/",
                    "c/z.txt", "d/", "d/w.txt"});
    ChangeMode(root + "/b", ModeForUnprivileged(c.rights));
    // Lines first, then one "!" line per failure the sink heard of.
    const std::string joined = RunUnprivileged([&] {
      testing::VectorMemo memo;
      testing::FailureLog failures;
      ListFolder(root, testing::Choices(kFilesAndFolders, true), memo, &failures);
      std::string out;
      for (const std::string& line : memo.lines) out += line + '\n';
      for (const std::string& failure : failures.failures) out += "!" + failure + '\n';
      return out;
    });
    std::vector<std::string> lines;
    std::vector<std::string> failures;
    for (std::size_t start = 0, end; (end = joined.find('\n', start)) != std::string::npos;
         start = end + 1) {
      const std::string line = joined.substr(start, end - start);
      if (line.starts_with("!")) {
        failures.push_back(line.substr(1));
      } else {
        lines.push_back(line);
      }
    }
    if (c.reported) {
      EXPECT_EQ(Sorted({"a/", "b/", "c/", "d/", "x.txt", "z.txt", "w.txt"}), Sorted(lines));
      EXPECT_EQ(std::vector<std::string>{root + "/b: " + std::to_string(EACCES)}, failures);
    } else {
      EXPECT_EQ(Sorted({"a/", "b/", "c/", "d/", "x.txt", "y.txt", "inner/", "deep.txt", "z.txt",
                        "w.txt"}),
                Sorted(lines));
      EXPECT_EQ(std::vector<std::string>{}, failures);
    }
  }
}

// Beyond the path limit, where folders are reached in steps, each step asks for the same
// rights a single call would: a folder that may not be read, or not searched, far down a long
// path adds no line of its own, is reported once, and hides what lies below it.
TEST(ListFolder, UnreadableFolderBeyondThePathLimitIsReportedAndPassedOver) {
  struct Case {
    const char* name;
    unsigned rights;
  };
  const Case cases[] = {{"no permission at all", 0}, {"read without search", 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const std::string step(200, 'n');
    std::string path = tmp.path();
    std::string locked;
    // Locked only once the tree below it is made: as its owner, a normal user could not make it.
    int locked_fd = -1;
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    int level = 0;
    for (; path.size() < 2 * PATH_MAX; ++level) {
      const int file = openat(fd, "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      ASSERT_GE(file, 0);
      close(file);
      ASSERT_EQ(0, mkdirat(fd, step.c_str(), 0755));
      const int next = openat(fd, step.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      close(fd);
      ASSERT_GE(next, 0);
      fd = next;
      path += "/" + step;
      if (locked.empty() && path.size() > PATH_MAX + 500) {
        locked = path;
        locked_fd = dup(fd);
        ASSERT_GE(locked_fd, 0);
      }
    }
    close(fd);
    ASSERT_FALSE(locked.empty());
    const int locking = fchmod(locked_fd, ModeForUnprivileged(c.rights));
    close(locked_fd);
    ASSERT_EQ(0, locking);
    const std::string out = RunUnprivileged([&] {
      VectorMemo memo;
      testing::FailureLog failures;
      ListFolder(tmp.path(), testing::Choices(kFilesAndFolders, true, kFullPath), memo, &failures);
      std::string text;
      for (const std::string& line : memo.lines) {
        const std::string full_path = line.substr(line.find('\t') + 1);
        // Everything listed lies above the locked folder, which itself is listed by its parent.
        if (full_path.size() > locked.size()) text += "below: " + full_path.substr(0, 80) + "\n";
      }
      text += std::to_string(memo.lines.size()) + " lines\n";
      for (const std::string& failure : failures.failures) text += failure + "\n";
      return text;
    });
    const int levels_listed = static_cast<int>((locked.size() - tmp.path().size()) / 201);
    EXPECT_EQ(std::to_string(2 * levels_listed) + " lines\n" + locked + ": " +
                  std::to_string(EACCES) + "\n",
              out);
  }
}

TEST(ListFolder, SubFolderRemovedBeforeItsTurnAddsNoLineAndStopsNothing) {
  TempDir tmp;
  const std::string root = tmp.path();
  MakeTree(root, {"keep1/", "keep1/k1.txt", "doomed/", "doomed/d.txt", "keep2/", "keep2/k2.txt",
                  "keep3/", "keep3/k3.txt"});
  VectorMemo memo;
  memo.on_append = [&](std::string_view line) {
    if (line == "doomed/") {
      ASSERT_EQ(0, unlink((root + "/doomed/d.txt").c_str()));
      ASSERT_EQ(0, rmdir((root + "/doomed").c_str()));
    }
  };
  testing::FailureLog failures;
  ListFolder(root, testing::Choices(kFilesAndFolders, true), memo, &failures);
  EXPECT_EQ(Sorted({"keep1/", "doomed/", "keep2/", "keep3/", "k1.txt", "k2.txt", "k3.txt"}),
            Sorted(memo.lines));
  EXPECT_EQ(std::vector<std::string>{root + "/doomed: " + std::to_string(ENOENT)},
            failures.failures);
}

TEST(ListFolder, TopFolderThatCannotBeListedIsReportedOnce) {
  TempDir tmp;
  MakeTree(tmp.path(), {"file.txt", "gone/"});
  struct Case {
    const char* name;
    std::string folder;
    std::string failure;
  };
  const Case cases[] = {
      {"missing", tmp / "missing", tmp / "missing: " + std::to_string(ENOENT)},
      {"a file", tmp / "file.txt", tmp / "file.txt: " + std::to_string(ENOTDIR)},
      {"untidy text, reported by its absolute path", tmp.path() + "//x/../missing/",
       tmp / "missing: " + std::to_string(ENOENT)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VectorMemo memo;
    testing::FailureLog failures;
    EXPECT_EQ(1u, ListFolder(c.folder, testing::Choices(kFilesAndFolders, true), memo, &failures));
    EXPECT_EQ(std::vector<std::string>{}, memo.lines);
    EXPECT_EQ(std::vector<std::string>{c.failure}, failures.failures);
  }
  // Without a working folder a relative text names nothing: not even "." is listed.
  ScopedWorkingFolder in_gone(tmp / "gone");
  ASSERT_EQ(0, rmdir((tmp / "gone").c_str()));
  for (const char* text : {".", "x"}) {
    SCOPED_TRACE(text);
    VectorMemo memo;
    testing::FailureLog failures;
    EXPECT_EQ(0u, ListFolder(text, testing::Choices(kFilesAndFolders, true), memo, &failures));
    EXPECT_EQ(std::vector<std::string>{}, memo.lines);
    EXPECT_EQ(std::vector<std::string>{text + (": " + std::to_string(ENOENT))}, failures.failures);
  }
}

TEST(ListFolder, FailureInTheMemoEndsTheWalkAndClosesEveryFolder) {
  TempDir tmp;
  const std::string root = tmp.path();
  MakeTree(root, {"a/", "a/1.txt", "a/2.txt", "b/", "b/3.txt", "b/c/", "b/c/4.txt", "b/c/d/",
                  "b/c/d/5.txt", "6.txt"});
  const std::vector<std::string> full = List(root, kFilesAndFolders, true);
  ASSERT_EQ(10u, full.size());
  const int before = OpenDescriptors();
  // The walk through without failure first, then failures at the first line, inside a nested
  // folder, and at the very last line.
  for (std::size_t fail_at :
       {full.size() + 1, std::size_t{1}, std::size_t{5}, std::size_t{8}, full.size()}) {
    SCOPED_TRACE("failing append number " + std::to_string(fail_at));
    VectorMemo memo;
    std::size_t appends = 0;
    memo.on_append = [&](std::string_view) {
      if (++appends == fail_at) throw std::bad_alloc();
    };
    if (fail_at > full.size()) {
      ListFolder(root, testing::Choices(kFilesAndFolders, true), memo);
      EXPECT_EQ(full, memo.lines);
    } else {
      EXPECT_THROW(ListFolder(root, testing::Choices(kFilesAndFolders, true), memo),
                   std::bad_alloc);
      EXPECT_EQ(std::vector<std::string>(full.begin(), full.begin() + (fail_at - 1)), memo.lines);
    }
    EXPECT_EQ(before, OpenDescriptors());
  }
}

// A name that is itself a chain of more links than the system follows at once is refused (it
// leads nowhere the system can tell), as a status query by full path refuses it; links inside a
// folder reached through many links are followed from that folder and listed, where a query by
// full path would count the links of the whole path; the length of a path stops nothing.
TEST(ListFolder, LinkLimitsCutOnlyWhatOneNameCannotReach) {
  TempDir tmp;
  const std::string root = tmp / "root";
  MakeFolder(root);

  // A folder chain whose deepest level lies a few bytes short of the length limit, with names
  // on either side of it at each level from there down.
  std::string deep = root + "/long";
  MakeFolder(deep);
  while (deep.size() + 1 + 255 < PATH_MAX - 12) {
    deep += "/" + std::string(250, 'd');
    MakeFolder(deep);
  }
  deep += "/" + std::string(PATH_MAX - 12 - deep.size() - 1, 'e');
  MakeFolder(deep);
  ASSERT_EQ(static_cast<std::size_t>(PATH_MAX - 12), deep.size());
  int fd = open(deep.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  for (int length = 1; length <= 14; ++length) {
    const std::string name(static_cast<std::size_t>(length), 'f');
    const int file = openat(fd, name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(file, 0) << length;
    close(file);
    ASSERT_EQ(0, mkdirat(fd, std::string(static_cast<std::size_t>(length), 's').c_str(), 0755));
    ASSERT_EQ(0, symlinkat("f", fd, std::string(static_cast<std::size_t>(length), 'l').c_str()));
  }
  int sub = openat(fd, "ss", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(sub, 0);
  for (const char* name : {"a", "bb", "ccc", "dddddddd"}) {
    const int file = openat(sub, name, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(file, 0) << name;
    close(file);
  }
  close(sub);
  close(fd);

  // Folders reached through ever longer chains of links, l1 -> real, l2 -> l1, and so on, well
  // past the number of links the system follows in one path.
  MakeTree(root, {"real/", "real/f", "real/sub/", "real/sub/g", "real/to_f->f",
                  "real/to_to_f->to_f", "real/to_sub->sub"});
  MakeLink("real", root + "/l1");
  for (int n = 2; n <= 60; ++n) {
    MakeLink("l" + std::to_string(n - 1), root + "/l" + std::to_string(n));
  }

  // The oracle asks each entry by its full path: l40 uses up the 40 links the system follows,
  // so it leaves out what lies a link further inside l40, and two links further inside l39.
  const std::vector<std::string> beyond = {
      "to_f\t" + root + "/l40/to_f",       "to_to_f\t" + root + "/l40/to_to_f",
      "to_sub/\t" + root + "/l40/to_sub",  "g\t" + root + "/l40/to_sub/g",
      "to_to_f\t" + root + "/l39/to_to_f",
  };
  for (LineFields fields : {kFullPath, kAllFields}) {
    SCOPED_TRACE(fields.size ? "all columns" : "full path");
    const std::vector<std::string> oracle = Oracle(root, kFilesAndFolders, true, fields);
    ASSERT_GT(oracle.size(), 100u);
    std::vector<std::string> within;
    std::vector<std::string> past;
    for (const std::string& line : List(root, kFilesAndFolders, true, fields)) {
      const std::string name_and_path = line.substr(0, line.find('\t', line.find('\t') + 1));
      if (std::find(beyond.begin(), beyond.end(), name_and_path) != beyond.end()) {
        past.push_back(name_and_path);
      } else {
        within.push_back(line);
      }
    }
    EXPECT_EQ(oracle, within);
    EXPECT_EQ(Sorted(beyond), Sorted(past));
  }
  // Every name beside the deepest folder, and in its sub-folder, is there, full path and all.
  const std::vector<std::string> lines = List(root, kFilesAndFolders, true, kFullPath);
  const std::string expected[] = {
      "ffffffffffffff\t" + deep + "/ffffffffffffff", "ssssssssssssss/\t" + deep + "/ssssssssssssss",
      "llllllllllllll\t" + deep + "/llllllllllllll", "dddddddd\t" + deep + "/ss/dddddddd"};
  for (const std::string& line : expected) {
    SCOPED_TRACE(line.substr(0, line.find('\t')));
    ASSERT_GE(line.size() - line.find('\t') - 1, static_cast<std::size_t>(PATH_MAX));
    EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), line));
  }
}

// What bfs, which walks paths of any length, lists below `root`, following links: one
// "depth name" line per entry ("/" after a folder's name), sorted. Depth 1 is `root`'s own.
std::vector<std::string> BfsEntries(const std::string& root) {
  const std::string command = "bfs -L '" + root +
                              "' -mindepth 1 \\( -type d -printf '%d %f/\\n' \\) -o "
                              "\\( -type f -printf '%d %f\\n' \\)";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("popen bfs");
  std::string output;
  char buffer[65536];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  if (pclose(pipe) != 0) throw std::runtime_error("bfs failed: is it installed?");
  std::vector<std::string> entries;
  for (std::size_t start = 0, end; (end = output.find('\n', start)) != std::string::npos;
       start = end + 1) {
    entries.push_back(output.substr(start, end - start));
  }
  return Sorted(entries);
}

// A tree ten thousand folders deep, a file at every level: full paths grow to five times what
// one system call takes, and every entry is still listed, with the full path a short one would
// have, as bfs lists them. The walk runs on a thread whose stack is the usual 8 MiB, and keeps
// one folder open while it makes lines.
TEST(ListFolder, TenThousandLevelsListEveryEntry) {
  constexpr int kDepth = 10000;
  TempDir tmp;
  const std::string root = tmp.path();
  int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  for (int level = 0; level <= kDepth; ++level) {
    const int file = openat(fd, "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(file, 0) << "level " << level;
    close(file);
    if (level == kDepth) break;
    ASSERT_EQ(0, mkdirat(fd, "d", 0755)) << "level " << level;
    const int next = openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(fd);
    ASSERT_GE(next, 0) << "level " << level;
    fd = next;
  }
  close(fd);

  // Lines are checked as they come, to keep the test's memory small: the full path must be the
  // root, "/d" once per level above the entry, "/" and the name. What is kept is
  // "depth name", as bfs gives it.
  struct Run {
    std::string root;
    std::string chain;  // "/d" kDepth times
    std::vector<std::string> entries;
    std::vector<std::string> wrong_lines;
    std::size_t walked = 0;
    int descriptors_before = 0;
    int most_descriptors = 0;
  } run{root, {}, {}, {}, 0, OpenDescriptors(), 0};
  for (int level = 0; level < kDepth; ++level) run.chain += "/d";
  class CheckingSink final : public LineSink {
   public:
    explicit CheckingSink(Run& run) : run_(run) {}
    void Append(const LineParts& parts) override {
      BuildListingLine(text_, parts);
      const std::string_view line = text_;
      if (++count_ % 97 == 0) {
        run_.most_descriptors = std::max(run_.most_descriptors, OpenDescriptors());
      }
      const std::size_t tab = line.find('\t');
      const std::string_view name = line.substr(0, tab);
      const std::string_view path = line.substr(tab + 1);
      const std::string_view plain = name.substr(0, name.find('/'));
      const std::size_t above = path.size() - run_.root.size() - 1 - plain.size();
      if (tab == std::string_view::npos || above % 2 != 0 || above > run_.chain.size() ||
          path != run_.root + run_.chain.substr(0, above) + "/" + std::string(plain)) {
        if (run_.wrong_lines.size() < 3) run_.wrong_lines.emplace_back(line.substr(0, 300));
        return;
      }
      run_.entries.push_back(std::to_string(above / 2 + 1) + " " + std::string(name));
    }

   private:
    Run& run_;
    std::size_t count_ = 0;
    std::string text_;
  };
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 8 << 20);
  pthread_t thread;
  ASSERT_EQ(0, pthread_create(
                   &thread, &attributes,
                   [](void* argument) -> void* {
                     auto* r = static_cast<Run*>(argument);
                     CheckingSink sink(*r);
                     r->walked = ListFolder(
                         r->root, testing::Choices(kFilesAndFolders, true, kFullPath), sink);
                     return nullptr;
                   },
                   &run));
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);

  EXPECT_EQ(std::vector<std::string>{}, run.wrong_lines);
  EXPECT_EQ(std::size_t{kDepth + 1}, run.walked);
  EXPECT_EQ(std::size_t{2 * kDepth + 1}, run.entries.size());
  const std::vector<std::string> bfs = BfsEntries(root);
  ASSERT_EQ(std::size_t{2 * kDepth + 1}, bfs.size()) << "bfs lists every entry";
  EXPECT_TRUE(Sorted(run.entries) == bfs) << "the walker lists what bfs lists";
  EXPECT_EQ(run.descriptors_before + 1, run.most_descriptors)
      << "one folder open while its lines are made";
}

// What a sink is handed: the entry's parts, raw, with the walk's fields; the path only when a
// field shows it, so that a listing of names alone builds none.
TEST(ListFolder, SinkReceivesEachEntrysParts) {
  TempDir dir;
  MakeTree(dir.path(), {"a\tb=12345", "d\n/"});
  SetModificationTime(dir / "a\tb", 1390381541);
  struct Recorder final : LineSink {
    void Append(const LineParts& parts) override {
      std::string text = std::string(parts.name) + "|" + (parts.is_folder ? "folder" : "file") +
                         "|" + std::string(parts.full_path) + "|";
      if (!parts.is_folder) text += std::to_string(parts.size) + "|" + std::to_string(parts.time);
      text += "|";
      text += parts.fields.full_path ? "p" : "";
      text += parts.fields.size ? "s" : "";
      text += parts.fields.date ? "d" : "";
      entries.push_back(std::move(text));
    }
    std::vector<std::string> entries;
  };
  const struct {
    const char* name;
    LineFields fields;
    std::vector<std::string> expected;
  } cases[] = {
      {"names only: no path, no status", {}, {"a\tb|file||0|0|", "d\n|folder|||"}},
      {"full path",
       kFullPath,
       {"a\tb|file|" + (dir / "a\tb") + "|0|0|p", "d\n|folder|" + (dir / "d\n") + "||p"}},
      {"size and date",
       {.size = true, .date = true},
       {"a\tb|file||5|1390381541|sd", "d\n|folder|||sd"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder recorder;
    ListFolder(dir.path(), testing::Choices(kFilesAndFolders, false, c.fields), recorder);
    EXPECT_EQ(c.expected, Sorted(recorder.entries));
  }
}

}  // namespace
}  // namespace qlx::listing

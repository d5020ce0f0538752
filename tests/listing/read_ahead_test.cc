// The walk reading ahead on its I/O threads, against a drive whose answers wait and arrive out
// of order (tests/listing/io_seam.h): the same lines in the same order as the walk that reads
// each folder itself, failures where that walk meets them, and nothing left behind.
#include <dirent.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "listing/entry_filter.h"
#include "listing/entry_order.h"
#include "listing/list_folder.h"
#include "listing/name_pattern.h"
#include "tests/listing/io_seam.h"
#include "tests/listing/walk_support.h"
#include "tests/support/temp_tree.h"

namespace qlx::listing {
namespace {

using qlx::testing::MakeFile;
using qlx::testing::MakeFolder;
using qlx::testing::MakeLink;
using qlx::testing::MakeTree;
using qlx::testing::TempDir;
using testing::IoSeam;
using testing::MakeDeepTree;
using testing::SetIoSeam;
using testing::VectorMemo;

constexpr ListChoices::ReadAhead kNever = ListChoices::ReadAhead::kNever;
constexpr ListChoices::ReadAhead kAlways = ListChoices::ReadAhead::kAlways;
constexpr ShowMode kFilesAndFolders = ShowMode::kFilesAndFolders;

int CountEntries(const char* folder) {
  int count = 0;
  DIR* dir = opendir(folder);
  if (dir == nullptr) throw std::runtime_error(std::string("opendir ") + folder);
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(dir);
  return count;
}
int OpenDescriptors() { return CountEntries("/proc/self/fd"); }
int Threads() { return CountEntries("/proc/self/task"); }

// Puts the seam back to passing every call through, however the test ends.
class ScopedIoSeam {
 public:
  explicit ScopedIoSeam(const IoSeam& seam) { SetIoSeam(seam); }
  ~ScopedIoSeam() { SetIoSeam(IoSeam()); }
  ScopedIoSeam(const ScopedIoSeam&) = delete;
  ScopedIoSeam& operator=(const ScopedIoSeam&) = delete;
};

struct Listing {
  std::vector<std::string> lines;
  std::vector<std::string> failures;
  std::size_t walked = 0;
  bool ran_out_of_memory = false;
};

Listing Walk(const std::string& folder, ListChoices choices) {
  Listing listing;
  VectorMemo memo;
  testing::FailureLog failures;
  try {
    listing.walked = ListFolder(folder, choices, memo, &failures);
  } catch (const std::bad_alloc&) {
    listing.ran_out_of_memory = true;
  }
  listing.lines = memo.lines;
  listing.failures = failures.failures;
  return listing;
}

// Three levels of folders of varied width, a few files in each.
void MakeWideTree(const std::string& root) {
  for (int a = 0; a < 12; ++a) {
    const std::string top = root + "/w" + std::to_string(a);
    MakeTree(root,
             {"w" + std::to_string(a) + "/",
              "w" + std::to_string(a) + "/f=" + std::string(static_cast<std::size_t>(a), 'x')});
    for (int b = 0; b < a % 5; ++b) {
      const std::string mid = "m" + std::to_string(b);
      MakeTree(top, {mid + "/", mid + "/g", mid + "/n/", mid + "/n/h=12"});
    }
  }
}

TEST(ReadAhead, ListsWhatTheWalkReadingEachFolderItselfLists) {
  TempDir tmp;
  const std::string kinds = tmp / "kinds";
  const std::string wide = tmp / "wide";
  const std::string deep = tmp / "deep";
  MakeFolder(kinds);
  testing::MakeEveryKindTree(kinds);
  MakeFolder(wide);
  MakeWideTree(wide);
  MakeFolder(deep);
  MakeDeepTree(deep, 80);
  struct Column {
    const char* name;
    LineFields fields;
  };
  const Column columns[] = {{"names", {}},
                            {"full path", {.full_path = true}},
                            {"all", {.full_path = true, .size = true, .date = true}}};
  for (const std::string& root : {kinds, wide, deep}) {
    for (const Column& column : columns) {
      for (bool follow_links : {true, false}) {
        ListChoices choices = testing::Choices(kFilesAndFolders, true, column.fields);
        choices.follow_links = follow_links;
        choices.hidden_entries = !follow_links;
        const Listing serial = Walk(root, choices);
        ASSERT_FALSE(serial.lines.empty());
        for (std::uint64_t seed : {1, 2, 3}) {
          SCOPED_TRACE(root + ", " + column.name + (follow_links ? "" : ", -P -H") + ", seed " +
                       std::to_string(seed));
          choices.read_ahead = kAlways;
          const ScopedIoSeam seam(IoSeam{.seed = seed, .most_delay_us = 300});
          const Listing ahead = Walk(root, choices);
          EXPECT_EQ(serial.lines, ahead.lines);
          EXPECT_EQ(serial.failures, ahead.failures);
          EXPECT_EQ(serial.walked, ahead.walked);
        }
      }
    }
  }
  // Sorted and filtered: the reads ahead go into the sub-folders the walk goes into, in its
  // order.
  EntryFilter filter;
  filter.excludes.push_back(*NamePattern::Compile("m1", false));
  filter.excludes.push_back(*NamePattern::Compile("q1?", false));
  struct Order {
    const char* name;
    SortKey sort;
    bool reverse;
    const EntryFilter* filter;
  };
  const Order orders[] = {{"by name", SortKey::kName, false, nullptr},
                          {"by size, reversed", SortKey::kSize, true, nullptr},
                          {"by date, filtered", SortKey::kDate, false, &filter},
                          {"read order, filtered", SortKey::kNone, false, &filter}};
  for (const std::string& root : {wide, deep}) {
    for (const Order& order : orders) {
      ListChoices choices = testing::Choices(kFilesAndFolders, true, {.full_path = true});
      choices.sort = order.sort;
      choices.reverse = order.reverse;
      choices.filter = order.filter;
      const Listing serial = Walk(root, choices);
      ASSERT_FALSE(serial.lines.empty());
      SCOPED_TRACE(root + ", " + order.name);
      choices.read_ahead = kAlways;
      const ScopedIoSeam seam(IoSeam{.seed = 9, .most_delay_us = 300});
      const Listing ahead = Walk(root, choices);
      EXPECT_EQ(serial.lines, ahead.lines);
      EXPECT_EQ(serial.walked, ahead.walked);
    }
  }
  // The walk that reads each folder itself, against the independent oracle, on the trees
  // without locked folders (the oracle runs as whoever runs the test).
  for (const std::string& root : {wide, deep}) {
    EXPECT_EQ(testing::Oracle(root, kFilesAndFolders, true, {.full_path = true}),
              testing::List(root, kFilesAndFolders, true, {.full_path = true}));
  }
}

// A failure met while a folder is read ahead reaches the walk where its own read would have:
// the lines before the marked entry come, none after; a failing read ends its folder as it
// does there. Nothing of the walk is left running or open.
TEST(ReadAhead, FailuresKeepTheirPlace) {
  TempDir tmp;
  const std::string root = tmp.path();
  MakeWideTree(root);
  MakeTree(root,
           {"w7/m1/n/z.txt", std::string("w7/m1/n/") + testing::kBadAllocMarker, "w7/m1/n/zz.txt"});
  // Folders longer than one read.
  for (const char* big : {"w3/big", "w9/m2/big"}) {
    MakeFolder(root + "/" + big);
    for (int i = 0; i < 1500; ++i) {
      MakeFile(root + "/" + big + "/entry-with-a-long-name-to-fill-the-read-" + std::to_string(i));
    }
  }
  struct Case {
    const char* name;
    IoSeam seam;
  };
  const Case cases[] = {
      {"out of memory at the marker", {.bad_alloc_at_marker = true}},
      {"a read fails part-way", {.eio_on_second_read = true}},
  };
  const int descriptors = OpenDescriptors();
  for (const Case& c : cases) {
    for (LineFields fields : {LineFields{}, LineFields{.full_path = true, .size = true}}) {
      ListChoices choices = testing::Choices(kFilesAndFolders, true, fields);
      Listing serial;
      {
        const ScopedIoSeam seam(c.seam);
        serial = Walk(root, choices);
      }
      ASSERT_FALSE(serial.lines.empty());
      // The seam must have struck: without a failure both walks would agree for want of one.
      EXPECT_EQ(c.seam.bad_alloc_at_marker, serial.ran_out_of_memory) << c.name;
      EXPECT_EQ(c.seam.eio_on_second_read, !serial.failures.empty()) << c.name;
      for (std::uint64_t seed : {4, 5, 6}) {
        SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
        IoSeam seam_settings = c.seam;
        seam_settings.seed = seed;
        seam_settings.most_delay_us = 200;
        const ScopedIoSeam seam(seam_settings);
        choices.read_ahead = kAlways;
        const Listing ahead = Walk(root, choices);
        EXPECT_EQ(serial.lines, ahead.lines);
        EXPECT_EQ(serial.failures, ahead.failures);
        EXPECT_EQ(serial.ran_out_of_memory, ahead.ran_out_of_memory);
        EXPECT_EQ(1, Threads());
        EXPECT_EQ(descriptors, OpenDescriptors());
      }
    }
  }
}

// A walk abandoned part-way (the sink fails) leaves no thread running and no folder open, at
// any line.
TEST(ReadAhead, AbandonedWalkLeavesNothingBehind) {
  TempDir tmp;
  const std::string root = tmp.path();
  MakeWideTree(root);
  const std::vector<std::string> full = testing::List(root, kFilesAndFolders, true);
  const int descriptors = OpenDescriptors();
  const ScopedIoSeam seam(IoSeam{.seed = 7, .most_delay_us = 500});
  for (std::size_t fail_at : {std::size_t{1}, std::size_t{13}, full.size() / 2, full.size()}) {
    SCOPED_TRACE("failing line " + std::to_string(fail_at));
    VectorMemo memo;
    std::size_t appends = 0;
    memo.on_append = [&](std::string_view) {
      if (++appends == fail_at) throw std::bad_alloc();
    };
    EXPECT_THROW(ListFolder(root, testing::Choices(kFilesAndFolders, true, {}, kAlways), memo),
                 std::bad_alloc);
    EXPECT_EQ(std::vector<std::string>(full.begin(), full.begin() + (fail_at - 1)), memo.lines);
    EXPECT_EQ(1, Threads());
    EXPECT_EQ(descriptors, OpenDescriptors());
  }
}

// Links not followed: a sub-folder replaced by a link after the walk found it, before its turn,
// is not entered, so nothing outside the tree is listed.
TEST(ReadAhead, SubFolderReplacedByALinkIsNotWalkedWhenLinksAreNotFollowed) {
  for (ListChoices::ReadAhead read_ahead : {kNever, kAlways}) {
    SCOPED_TRACE(read_ahead == kNever ? "read here" : "read ahead");
    TempDir tmp;
    const std::string tree = tmp / "tree";
    const std::string outside = tmp / "outside";
    MakeFolder(tree);
    MakeTree(tree, {"a/", "a/a.txt", "b/", "b/inside.txt"});
    MakeFolder(outside);
    MakeFile(outside + "/secret.txt");
    ListChoices choices = testing::Choices(kFilesAndFolders, true, {.full_path = true}, read_ahead);
    choices.follow_links = false;
    const ScopedIoSeam seam(IoSeam{.seed = 8, .most_delay_us = read_ahead == kNever ? 0u : 2000u});
    VectorMemo memo;
    memo.on_append = [&](std::string_view line) {
      // The top folder's own lines come before any of its sub-folders is opened.
      if (line.starts_with("b/\t")) {
        ASSERT_EQ(0, rename((tree + "/b").c_str(), (tmp / "b.moved").c_str()));
        MakeLink(outside, tree + "/b");
      }
    };
    testing::FailureLog failures;
    ListFolder(tree, choices, memo, &failures);
    for (const std::string& line : memo.lines) {
      EXPECT_EQ(std::string::npos, line.find("secret")) << line;
    }
    EXPECT_NE(memo.lines.end(),
              std::find(memo.lines.begin(), memo.lines.end(), "a.txt\t" + tree + "/a/a.txt"));
  }
}

// A folder near the top renamed while the walk is deeper than the folders it keeps open: the
// folders it gave back are reached again from below, not by their old paths, and every line
// comes, with the full paths as they were found.
TEST(ReadAhead, FolderRenamedAboveTheKeptFoldersLosesNoLine) {
  constexpr int kLevels = 100;
  for (ListChoices::ReadAhead read_ahead : {kNever, kAlways}) {
    SCOPED_TRACE(read_ahead == kNever ? "read here" : "read ahead");
    TempDir tmp;
    const std::string root = tmp / "root";
    MakeFolder(root);
    MakeDeepTree(root, kLevels);
    std::string deepest = root;
    for (int i = 0; i < kLevels; ++i) deepest += "/d" + std::to_string(i);
    MakeFile(deepest + "/bottom");
    const std::vector<std::string> before =
        testing::List(root, kFilesAndFolders, true, {.full_path = true});
    ASSERT_EQ(std::size_t{6 * kLevels + 1}, before.size());
    VectorMemo memo;
    memo.on_append = [&](std::string_view line) {
      if (line.starts_with("bottom\t")) {
        ASSERT_EQ(0, rename((root + "/d0/d1").c_str(), (root + "/d0/moved").c_str()));
      }
    };
    testing::FailureLog failures;
    ListFolder(root, testing::Choices(kFilesAndFolders, true, {.full_path = true}, read_ahead),
               memo, &failures);
    EXPECT_EQ(std::vector<std::string>{}, failures.failures);
    EXPECT_EQ(before, memo.lines);
  }
}

}  // namespace
}  // namespace qlx::listing

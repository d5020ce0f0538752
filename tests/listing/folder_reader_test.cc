/*
 * Opens real folders and checks what FolderReader hands out for different FolderReadChoices. The
 * caller opens the folder and gives the reader its descriptor, calls Next until it returns null,
 * and asks error() afterwards to tell the end of the folder from a failed read. The first test
 * compares names and kinds as a map, so the file system's order does not matter; the second looks
 * at size, time, identity and read-only mark, which depend on the status asked for.
 */
#include "listing/folder_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <map>
#include <string>

#include "listing/folder_open.h"
#include "listing/posix_handles.h"
#include "tests/support/temp_tree.h"

namespace qlx::listing {
namespace {

using qlx::testing::MakeFifo;
using qlx::testing::MakeFile;
using qlx::testing::MakeSocket;
using qlx::testing::MakeTree;
using qlx::testing::SetModificationTime;
using qlx::testing::TempDir;

constexpr EntryKind kFile = EntryKind::kFile;
constexpr EntryKind kFolder = EntryKind::kFolder;
constexpr EntryKind kLink = EntryKind::kLink;
constexpr EntryKind kSpecial = EntryKind::kSpecial;

// Every entry one reader delivers, by name, with its kind.
std::map<std::string, EntryKind> Read(const std::string& folder, const FolderReadChoices& choices) {
  const UniqueFd fd(open(folder.c_str(), kOpenFolderToRead));
  // EXPECT and not ASSERT, since ASSERT returns without a value and cannot stand in a function
  // that returns a map.
  EXPECT_TRUE(fd.open()) << folder;
  std::map<std::string, EntryKind> delivered;
  FolderReader reader(fd.get(), choices);
  for (const FolderReader::Entry* entry = reader.Next(); entry != nullptr; entry = reader.Next()) {
    // The second part of emplace's result is false for a name already present, so an entry
    // delivered twice fails here instead of vanishing in the map.
    EXPECT_TRUE(delivered.emplace(std::string(entry->name), entry->kind).second) << entry->name;
  }
  EXPECT_EQ(0, reader.error());
  return delivered;
}

TEST(FolderReader, ChoicesDecideWhatIsDeliveredAndAsWhat) {
  TempDir tmp;
  const std::string d = tmp / "d";
  MakeTree(tmp.path(), {"d/", "d/file", "d/sub/", "d/.hidden", "d/.hidden_sub/", "d/to_sub->sub",
                        "d/to_file->file", "d/dangling->missing", "d/to_null->/dev/null"});
  MakeFifo(d + "/fifo");
  MakeSocket(d + "/sock");
  struct Case {
    const char* name;
    FolderReadChoices choices;
    std::map<std::string, EntryKind> delivered;
  };
  // The defaults serve as the base: each copy below changes one choice, so a row's difference from
  // the first shows that choice's effect; links_asked alone starts from links and changes the
  // status as well.
  FolderReadChoices walk;
  FolderReadChoices asked = walk;
  asked.status = EntryStatus::kAlways;
  FolderReadChoices hidden = walk;
  hidden.hidden_entries = true;
  FolderReadChoices links = walk;
  links.links_as_entries = true;
  FolderReadChoices links_asked = links;
  links_asked.status = EntryStatus::kAlways;
  FolderReadChoices special = walk;
  special.special_entries = true;
  FolderReadChoices no_folders = walk;
  no_folders.folders = false;
  FolderReadChoices dots = walk;
  dots.dot_entries = true;
  FolderReadChoices pattern = walk;
  // Of the entries the walk delivers, to_sub and to_file hold an underscore; .hidden_sub does too
  // but stays out, since hidden entries are still off.
  pattern.pattern = "*_*";
  // With links followed, dangling has no target and to_null leads to a device, so neither is
  // delivered.
  const std::map<std::string, EntryKind> followed = {
      {"file", kFile}, {"sub", kFolder}, {"to_sub", kFolder}, {"to_file", kFile}};
  // Taken as entries, links are not followed: dangling and to_null appear as kLink like the rest.
  const std::map<std::string, EntryKind> own_links = {{"file", kFile},     {"sub", kFolder},
                                                      {"to_sub", kLink},   {"to_file", kLink},
                                                      {"dangling", kLink}, {"to_null", kLink}};
  const Case cases[] = {
      {"the walk's choices", walk, followed},
      {"every status asked", asked, followed},
      {"hidden entries",
       hidden,
       {{"file", kFile},
        {"sub", kFolder},
        {"to_sub", kFolder},
        {"to_file", kFile},
        {".hidden", kFile},
        {".hidden_sub", kFolder}}},
      {"links as entries", links, own_links},
      {"links as entries, every status asked", links_asked, own_links},
      {"special entries",
       special,
       {{"file", kFile},
        {"sub", kFolder},
        {"to_sub", kFolder},
        {"to_file", kFile},
        {"fifo", kSpecial},
        {"sock", kSpecial},
        {"to_null", kSpecial}}},
      {"no folders", no_folders, {{"file", kFile}, {"to_file", kFile}}},
      {"dot entries",
       dots,
       {{".", kFolder},
        {"..", kFolder},
        {"file", kFile},
        {"sub", kFolder},
        {"to_sub", kFolder},
        {"to_file", kFile}}},
      {"a pattern", pattern, {{"to_sub", kFolder}, {"to_file", kFile}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.delivered, Read(d, c.choices));
  }
}

// The size, time, identity and read-only mark come from a status: asked for every entry, or only
// where the kind needs one (a link to follow), the others left 0.
TEST(FolderReader, StatusFieldsOnlyWhereAsked) {
  TempDir tmp;
  // The target lies outside d, so its size and time can reach the reader only through the link.
  MakeTree(tmp.path(), {"d/", "d/to_file->../target"});
  MakeFile(tmp / "d/file", "12345", 0444);
  MakeFile(tmp / "target", "123");
  SetModificationTime(tmp / "d/file", 1'000'000'000);
  SetModificationTime(tmp / "target", 1'234'567'890);
  struct stat file_status {};
  ASSERT_EQ(0, stat((tmp / "d/file").c_str(), &file_status));
  struct stat target_status {};
  ASSERT_EQ(0, stat((tmp / "target").c_str(), &target_status));
  const FileIdentity file_identity{file_status.st_dev, file_status.st_ino};
  const FileIdentity target_identity{target_status.st_dev, target_status.st_ino};
  struct Case {
    const char* name;
    EntryStatus status;
    const char* entry;
    bool read_only;
    std::int64_t size;
    std::int64_t time;
    FileIdentity identity;
  };
  // In both link rows the values are the target's 3 bytes and time 1'234'567'890; file, under
  // kWhereNeeded, keeps 0 in place of its 5 bytes.
  const Case cases[] = {
      {"file, asked", EntryStatus::kAlways, "file", true, 5, 1'000'000'000, file_identity},
      {"file, kind from the read", EntryStatus::kWhereNeeded, "file", false, 0, 0, {}},
      {"link, asked", EntryStatus::kAlways, "to_file", false, 3, 1'234'567'890, target_identity},
      {"link, followed", EntryStatus::kWhereNeeded, "to_file", false, 3, 1'234'567'890,
       target_identity},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const UniqueFd fd(open((tmp / "d").c_str(), kOpenFolderToRead));
    ASSERT_TRUE(fd.open());
    FolderReadChoices choices;
    choices.status = c.status;
    FolderReader reader(fd.get(), choices);
    // Without this mark the test would pass when the entry is never delivered, as none of the
    // checks in the loop would run.
    bool found = false;
    for (const FolderReader::Entry* entry = reader.Next(); entry != nullptr;
         entry = reader.Next()) {
      if (entry->name != c.entry) continue;
      found = true;
      EXPECT_EQ(c.read_only, entry->read_only);
      EXPECT_EQ(c.size, entry->size);
      EXPECT_EQ(c.time, entry->time);
      EXPECT_EQ(c.identity, entry->identity);
    }
    EXPECT_TRUE(found);
  }
}

}  // namespace
}  // namespace qlx::listing

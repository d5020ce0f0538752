/*
 * Runs SortEntries over one fixed folder of seven entries, once for each row of sort key and
 * direction. Each row sorts a fresh copy in place, and Names flattens the result into one string,
 * so a single comparison checks the whole order and shows it in full when it fails.
 */
#include "listing/entry_order.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qlx::listing {
namespace {

// Entries: a name, a folder mark, a size and a time, in the file system's order.
std::vector<FolderEntry> Folder() {
  // The values force ties and extremes: b.txt and A.txt share size 10, three files share time 300,
  // big needs more than 32 bits, and Dir has a time below 0.
  return {
      {.name = "b.txt", .size = 10, .time = 300},
      {.name = "sub", .is_folder = true, .size = 4096, .time = 500},
      {.name = "A.txt", .size = 10, .time = 100},
      {.name = "\xc3\xa9t\xc3\xa9", .size = 99, .time = 300},
      {.name = "a.txt", .size = 7, .time = 300},
      {.name = "big", .size = 5000000000, .time = 0},
      {.name = "Dir", .is_folder = true, .size = 60, .time = -5},
  };
}

std::string Names(const std::vector<FolderEntry>& entries) {
  std::string names;
  for (const FolderEntry& entry : entries) names += entry.name + (entry.is_folder ? "/ " : " ");
  return names;
}

TEST(EntryOrder, SortsOneFolderByEachKey) {
  struct Case {
    const char* name;
    SortKey key;
    bool reverse;
    std::string order;
  };
  // Each reversed order is the exact mirror of the plain one, ties and folders included: by size,
  // A.txt before b.txt becomes b.txt before A.txt.
  const Case cases[] = {
      {"none", SortKey::kNone, false, "b.txt sub/ A.txt \xc3\xa9t\xc3\xa9 a.txt big Dir/ "},
      {"none, reversed", SortKey::kNone, true,
       "Dir/ big a.txt \xc3\xa9t\xc3\xa9 A.txt sub/ b.txt "},
      {"name: bytes, capitals first, UTF-8 last", SortKey::kName, false,
       "A.txt Dir/ a.txt b.txt big sub/ \xc3\xa9t\xc3\xa9 "},
      {"name, reversed", SortKey::kName, true,
       "\xc3\xa9t\xc3\xa9 sub/ big b.txt a.txt Dir/ A.txt "},
      {"size: largest first, ties by name, folders last by name", SortKey::kSize, false,
       "big \xc3\xa9t\xc3\xa9 A.txt b.txt a.txt Dir/ sub/ "},
      {"size, reversed: folders first", SortKey::kSize, true,
       "sub/ Dir/ a.txt b.txt A.txt \xc3\xa9t\xc3\xa9 big "},
      {"date: newest first, ties by name", SortKey::kDate, false,
       "sub/ a.txt b.txt \xc3\xa9t\xc3\xa9 A.txt big Dir/ "},
      {"date, reversed", SortKey::kDate, true,
       "Dir/ big A.txt \xc3\xa9t\xc3\xa9 b.txt a.txt sub/ "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<FolderEntry> entries = Folder();
    SortEntries(entries, c.key, c.reverse);
    EXPECT_EQ(c.order, Names(entries));
  }
}

}  // namespace
}  // namespace qlx::listing

/*
 * Tests a folder search that delivers one entry at a time into a record, on real trees built in
 * temporary folders. SearchFirst starts a search and delivers the first match, SearchNext delivers
 * the next until it returns something other than 0, and SearchClose gives the folder back, also
 * after a failed start. Most tests run that cycle through one helper and compare the resulting
 * names, attributes, sizes and times with what stat reports or a table states. Others hold the
 * record themselves to watch open descriptors, errno and file identities, or push paths and link
 * chains past the system's limits.
 */
#include "listing/search.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/support/temp_tree.h"

namespace qlx::listing {
namespace {

using qlx::testing::ChangeMode;
using qlx::testing::MakeFifo;
using qlx::testing::MakeFile;
using qlx::testing::MakeFolder;
using qlx::testing::MakeFolderChain;
using qlx::testing::MakeLink;
using qlx::testing::MakeSocket;
using qlx::testing::MakeSparseFile;
using qlx::testing::MakeTree;
using qlx::testing::RunUnprivileged;
using qlx::testing::ScopedWorkingFolder;
using qlx::testing::SetModificationTime;
using qlx::testing::TempDir;

// A copy of the record's fields for one entry, as the record is filled anew by the next call.
struct Delivered {
  std::uint32_t attributes = 0;
  std::int64_t size = 0;
  std::int64_t time = 0;
};

// Everything one search delivers, by name, driven the way the walker drives it.
std::map<std::string, Delivered> Enumerate(const std::string& search_spec,
                                           std::uint32_t mask = attrFolder) {
  std::map<std::string, Delivered> delivered;
  TSearchRec rec;
  // A failed start skips the body and gives an empty map, the same as a search that matches
  // nothing. Tests that must tell the two apart look at the record or the result themselves.
  for (std::int32_t result = SearchFirst(search_spec, mask, rec); result == 0;
       result = SearchNext(rec)) {
    // emplace keeps the first entry of a name and reports false for a second, so a repeated
    // delivery is noticed instead of being swallowed by the map.
    const bool first_time =
        delivered.emplace(rec.Name, Delivered{rec.Attributes, rec.Size, rec.Time}).second;
    EXPECT_TRUE(first_time) << "delivered twice: " << rec.Name;
  }
  SearchClose(rec);
  return delivered;
}

std::set<std::string> NamesOf(const std::map<std::string, Delivered>& delivered) {
  std::set<std::string> names;
  for (const auto& [name, entry] : delivered) names.insert(name);
  return names;
}

// Follows links, so for a link this is the status of its target, which is what the search is
// expected to report.
struct stat StatusOf(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) ADD_FAILURE() << "stat " << path;
  return status;
}

// The count takes in ".", ".." and the descriptor that opendir itself holds here. It therefore
// means something only as a difference between two calls, where these extras cancel out.
int OpenDescriptorCount() {
  DIR* fds = opendir("/proc/self/fd");
  if (fds == nullptr) {
    ADD_FAILURE() << "cannot read /proc/self/fd";
    return -1;
  }
  int count = 0;
  while (readdir(fds) != nullptr) ++count;
  closedir(fds);
  return count;
}

std::string Repeat(std::string_view piece, int times) {
  std::string result;
  for (int i = 0; i < times; ++i) result += piece;
  return result;
}

TEST(SearchEnumeration, DeliversWhatAListingShows) {
  TempDir tmp;
  const std::string d = tmp / "d";
  MakeFolder(d);
  MakeFile(d + "/file.txt", "hello");
  // A fixed time lets the table state an exact number; the file's content is written first, as
  // writing would move the time on.
  SetModificationTime(d + "/file.txt", 1'000'000'000);
  MakeFile(d + "/.profile");
  MakeFile(d + "/..notes", "n");
  MakeFifo(d + "/fifo");
  MakeSocket(d + "/sock");
  MakeFolder(d + "/sub");
  MakeFolder(d + "/.git");
  MakeFile(d + "/readonly.txt", "ro", 0444);
  MakeFolder(d + "/readonly_folder", 0555);
  MakeFile(tmp / "outside.bin", std::string(1234, 'x'));
  SetModificationTime(tmp / "outside.bin", 1'234'567'890);
  // The links cover the outcomes of following one: a folder, a file, a device, a FIFO, a target
  // that does not exist, and a loop that never resolves. "up" leads back to the parent, which the
  // search delivers as one entry without going into it.
  MakeTree(d, {"to_sub->sub", "to_file->../outside.bin", "dangling->missing", "loop->loop",
               "to_null->/dev/null", "up->..", ".hidden_link->sub", "to_fifo->fifo"});

  // Read after the tree is complete, because making entries in a folder changes its modification
  // time and may change its size.
  const struct stat sub = StatusOf(d + "/sub");
  const struct stat dot = StatusOf(d);
  struct Case {
    const char* name;
    bool delivered;
    std::uint32_t attributes;
    // Empty means not compared: the size of a folder, or the time of an entry made during the
    // test, is not known in advance.
    std::optional<std::int64_t> size;
    std::optional<std::int64_t> time;
  };
  // Attributes are sums. A file has 0x20, a folder adds 0x10, and a clear owner-write bit adds
  // 0x01, so "readonly_folder" is 0x20 + 0x10 + 0x01 = 0x31. "..notes" counts as visible because
  // its second byte is a dot too.
  const Case cases[] = {
      {".", true, 0x30, dot.st_size, dot.st_mtim.tv_sec},
      {"..", true, 0x30, {}, {}},
      {"file.txt", true, 0x20, 5, 1'000'000'000},
      {"..notes", true, 0x20, 1, {}},
      {"readonly.txt", true, 0x21, 2, {}},
      {"readonly_folder", true, 0x31, {}, {}},
      {"sub", true, 0x30, sub.st_size, sub.st_mtim.tv_sec},
      // A link is delivered under its own name with everything else of its target.
      {"to_sub", true, 0x30, sub.st_size, sub.st_mtim.tv_sec},
      {"to_file", true, 0x20, 1234, 1'234'567'890},
      {"up", true, 0x30, {}, {}},
      {".profile", false, 0, {}, {}},
      {".git", false, 0, {}, {}},
      {".hidden_link", false, 0, {}, {}},
      {"fifo", false, 0, {}, {}},
      {"sock", false, 0, {}, {}},
      {"to_null", false, 0, {}, {}},
      {"to_fifo", false, 0, {}, {}},
      {"dangling", false, 0, {}, {}},
      {"loop", false, 0, {}, {}},
  };

  const auto delivered = Enumerate(d + "/*");
  std::set<std::string> expected_names;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto found = delivered.find(c.name);
    // Must be an assertion that ends the test, since the lines below dereference the iterator.
    ASSERT_EQ(c.delivered, found != delivered.end());
    if (!c.delivered) continue;
    expected_names.insert(c.name);
    EXPECT_EQ(c.attributes, found->second.attributes);
    if (c.size) {
      EXPECT_EQ(*c.size, found->second.size);
    }
    if (c.time) {
      EXPECT_EQ(*c.time, found->second.time);
    }
  }
  // The loop looks up names from the table; this comparison also catches a delivered name that the
  // table does not have.
  EXPECT_EQ(expected_names, NamesOf(delivered));
}

TEST(SearchEnumeration, EmptyFolderDeliversOnlyDotAndDotDot) {
  TempDir tmp;
  MakeFolder(tmp / "empty");
  EXPECT_EQ((std::set<std::string>{".", ".."}), NamesOf(Enumerate(tmp / "empty/*")));
}

TEST(SearchEnumeration, MaskDecidesWhichAttributesPass) {
  TempDir tmp;
  const std::string d = tmp / "d";
  MakeFolder(d);
  MakeTree(d, {"file", "sub/", ".hidden", ".hidden_folder/"});
  MakeFile(d + "/readonly", "", 0444);
  MakeFifo(d + "/fifo");

  struct Case {
    const char* name;
    std::uint32_t mask;
    std::set<std::string> names;
  };
  // An entry passes when the mask has the bits for everything special about it. ".hidden_folder"
  // is hidden and a folder, so it needs both bits and is absent with either alone, whereas
  // read-only files pass even with mask 0. The FIFO comes under the system bit.
  const Case cases[] = {
      {"nothing extra: files only, read-only ones too", 0, {"file", "readonly"}},
      {"folders", attrFolder, {".", "..", "file", "readonly", "sub"}},
      {"hidden without folders", attrHidden, {"file", "readonly", ".hidden"}},
      {"hidden and folders",
       attrHidden | attrFolder,
       {".", "..", "file", "readonly", "sub", ".hidden", ".hidden_folder"}},
      {"system", attrSystem, {"file", "readonly", "fifo"}},
      {"every bit",
       0xFF,
       {".", "..", "file", "readonly", "sub", ".hidden", ".hidden_folder", "fifo"}},
      {"bits above the low eight count for nothing",
       0xFFFFFF00u | attrFolder,
       {".", "..", "file", "readonly", "sub"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.names, NamesOf(Enumerate(d + "/*", c.mask)));
  }
}

TEST(SearchPattern, OnlyTheNamePartIsMatched) {
  TempDir tmp;
  const std::string d = tmp / "d";
  MakeFolder(d);
  MakeTree(d, {"a.txt", "b.txt", "abc", "a", ".x", "noext", "x.tar.gz"});
  // Wildcards in the folder part are ordinary characters of the path.
  MakeFolder(tmp / "we*ird?");
  MakeFile(tmp / "we*ird?/inside");
  // This name is what "we*ird?" would match if the folder part were treated as a pattern; "other"
  // would then turn up among the results.
  MakeFolder(tmp / "weXirdY");
  MakeFile(tmp / "weXirdY/other");

  struct Case {
    const char* name;
    std::string search_spec;
    std::set<std::string> names;
  };
  // Folders and hidden entries are let through, so a name absent from a result was turned down by
  // the pattern and not by the mask.
  const std::uint32_t mask = attrFolder | attrHidden;
  const Case cases[] = {
      {"star takes every name",
       d + "/*",
       {".", "..", "a.txt", "b.txt", "abc", "a", ".x", "noext", "x.tar.gz"}},
      {"star and suffix", d + "/*.txt", {"a.txt", "b.txt"}},
      {"question mark is one byte", d + "/?", {".", "a"}},
      {"two question marks", d + "/??", {"..", ".x"}},
      {"prefix and star", d + "/a*", {"a.txt", "a", "abc"}},
      {"question mark inside", d + "/a?c", {"abc"}},
      {"stars match empty runs, so \"..\" has two dots", d + "/*.*.*", {"..", "x.tar.gz"}},
      {"star matches nothing as well", d + "/*x*", {".x", "a.txt", "b.txt", "noext", "x.tar.gz"}},
      {"no wildcard matches the name itself", d + "/abc", {"abc"}},
      {"no such name", d + "/zzz*", {}},
      {"empty pattern matches no name", d + "/", {}},
      {"folder part with wildcards", tmp / "we*ird?/*", {".", "..", "inside"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.names, NamesOf(Enumerate(c.search_spec, mask)));
  }
}

TEST(SearchPattern, SpecWithoutSlashSearchesTheWorkingFolder) {
  TempDir tmp;
  MakeTree(tmp.path(), {"f1", "f2", "sub/"});
  // Declared after the temporary folder and so destroyed before it, while that folder still
  // exists.
  ScopedWorkingFolder in_tmp(tmp.path());
  const std::map<std::string, std::set<std::string>> cases = {
      {"*", {".", "..", "f1", "f2", "sub"}},
      {"f*", {"f1", "f2"}},
      {"./*", {".", "..", "f1", "f2", "sub"}},
      {"sub/*", {".", ".."}},
  };
  for (const auto& [search_spec, names] : cases) {
    SCOPED_TRACE(search_spec);
    EXPECT_EQ(names, NamesOf(Enumerate(search_spec)));
  }
}

TEST(SearchFailure, MinusOneLeavesAClearedRecordWithoutState) {
  TempDir tmp;
  MakeTree(tmp.path(), {"folder/", "folder/only.txt", "file", "dangling->missing", "loop->loop",
                        "to_file->file"});
  MakeFifo(tmp / "fifo");
  struct Case {
    const char* name;
    std::string search_spec;
  };
  // The rows fail at different stages. Most never get a readable folder, but "no name matches"
  // opens one and reads it to the end before giving up, so it also shows that the folder is closed
  // again on that path.
  const Case cases[] = {
      {"empty search text", ""},
      {"missing folder", tmp / "missing/*"},
      {"regular file", tmp / "file/*"},
      {"link to a regular file", tmp / "to_file/*"},
      {"dangling link", tmp / "dangling/*"},
      {"link loop", tmp / "loop/*"},
      {"FIFO", tmp / "fifo/*"},
      {"folder path too long", tmp / (Repeat("x/", PATH_MAX) + "*")},
      {"no name matches", tmp / "folder/*.none"},
  };
  const int descriptors_before = OpenDescriptorCount();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TSearchRec rec;
    // Stale values in each field show that a failed start clears the record rather than leaving it
    // as it was.
    rec.Name = "stale";
    rec.Time = 5;
    rec.Size = 6;
    rec.Attributes = 7;
    // No system call sets this value, so a changed errno cannot go unnoticed by coincidence.
    errno = 4242;
    EXPECT_EQ(-1, SearchFirst(c.search_spec, attrFolder, rec));
    EXPECT_EQ(4242, errno);
    EXPECT_EQ(nullptr, rec.FindHandle);
    EXPECT_EQ("", rec.Name);
    EXPECT_EQ(0, rec.Time);
    EXPECT_EQ(0, rec.Size);
    EXPECT_EQ(0u, rec.Attributes);
    EXPECT_EQ(std::nullopt, OpenFolderIdentity(rec));
    // Counted before SearchClose, so the failed start itself must have given back whatever it
    // opened.
    EXPECT_EQ(descriptors_before, OpenDescriptorCount());
    // The walker closes even after a failed start.
    SearchClose(rec);
    EXPECT_EQ(nullptr, rec.FindHandle);
  }
}

// Runs `body` in a child that an alarm kills after a few seconds; nullopt when it had to.
std::optional<int> ResultInChildWithinSeconds(unsigned seconds, int (*body)(const std::string&),
                                              const std::string& argument) {
  // The child hands its result back as text, which is why the number is turned into a string here
  // and parsed below. The body is a plain function pointer, so a lambda passed in cannot capture
  // and gets its input through the argument.
  const qlx::testing::ChildOutcome outcome =
      qlx::testing::RunInChild([&] { return std::to_string(body(argument)); }, seconds);
  // A child that crashed or exited with another status ends here as well, not just one the alarm
  // stopped.
  if (!outcome.exited || outcome.status != 0) return std::nullopt;
  return std::stoi(outcome.output);
}

TEST(SearchFailure, FifoInPlaceOfAFolderDoesNotBlock) {
  TempDir tmp;
  MakeFifo(tmp / "fifo");
  // Nobody ever opens the FIFO for writing: an open that waited for a writer would hang here.
  const std::optional<int> result = ResultInChildWithinSeconds(
      10,
      [](const std::string& search_spec) {
        TSearchRec rec;
        // The result is kept over SearchClose, so the child goes through the whole cycle before it
        // answers.
        int result = SearchFirst(search_spec, attrFolder, rec);
        SearchClose(rec);
        return result;
      },
      tmp / "fifo/*");
  ASSERT_TRUE(result.has_value()) << "SearchFirst blocked on a FIFO";
  EXPECT_EQ(-1, *result);
}

TEST(SearchLifecycle, CallsWithoutASearchAreHarmless) {
  TSearchRec rec;
  errno = 4242;
  EXPECT_EQ(-1, SearchNext(rec));
  SearchClose(rec);
  SearchClose(rec);
  EXPECT_EQ(nullptr, rec.FindHandle);
  EXPECT_EQ(std::nullopt, OpenFolderIdentity(rec));
  EXPECT_EQ(4242, errno);

  // A record that has been through a real search must behave after closing like one that never had
  // any.
  TempDir tmp;
  ASSERT_EQ(0, SearchFirst(tmp / "*", attrFolder, rec));
  SearchClose(rec);
  EXPECT_EQ(nullptr, rec.FindHandle);
  EXPECT_EQ(-1, SearchNext(rec));
  SearchClose(rec);
  EXPECT_EQ(nullptr, rec.FindHandle);
}

// The folder is opened by the first entry request, which SearchFirst itself makes, so from
// outside what shows is that an active search holds exactly one open folder from SearchFirst
// until SearchClose, whatever happens in between.
TEST(SearchLifecycle, ActiveSearchHoldsExactlyOneOpenFolder) {
  TempDir tmp;
  MakeTree(tmp.path(), {"d/", "d/a", "d/b", "d/c", "other/", "to_d->d"});
  const struct stat folder = StatusOf(tmp / "d");
  // Device and inode together name a file; an inode number alone may occur on several file
  // systems.
  const FileIdentity folder_identity{folder.st_dev, folder.st_ino};
  const int before = OpenDescriptorCount();

  TSearchRec rec;
  ASSERT_EQ(0, SearchFirst(tmp / "d/*", attrFolder, rec));
  EXPECT_EQ(before + 1, OpenDescriptorCount());
  EXPECT_EQ(folder_identity, OpenFolderIdentity(rec));
  // Starts at 1 because SearchFirst has already delivered an entry.
  int delivered = 1;
  while (SearchNext(rec) == 0) {
    ++delivered;
    EXPECT_EQ(before + 1, OpenDescriptorCount());
  }
  // a, b and c, with "." and "..".
  EXPECT_EQ(5, delivered);
  // Ended, not closed: the folder stays open until SearchClose and further requests give -1.
  EXPECT_EQ(before + 1, OpenDescriptorCount());
  EXPECT_EQ(folder_identity, OpenFolderIdentity(rec));
  EXPECT_EQ(-1, SearchNext(rec));
  SearchClose(rec);
  EXPECT_EQ(before, OpenDescriptorCount());
  EXPECT_EQ(std::nullopt, OpenFolderIdentity(rec));

  // Through a link the open folder is its target.
  ASSERT_EQ(0, SearchFirst(tmp / "to_d/*", attrFolder, rec));
  EXPECT_EQ(folder_identity, OpenFolderIdentity(rec));
  // Starting again on a record that still holds a search must not leave the first one open.
  ASSERT_EQ(0, SearchFirst(tmp / "other/*", attrFolder, rec));
  // One more than at the start, not two: the folder of the search that was replaced has been
  // closed.
  EXPECT_EQ(before + 1, OpenDescriptorCount());
  const struct stat other = StatusOf(tmp / "other");
  EXPECT_EQ((FileIdentity{other.st_dev, other.st_ino}), OpenFolderIdentity(rec));
  SearchClose(rec);
  EXPECT_EQ(before, OpenDescriptorCount());
}

TEST(SearchEntries, EntryIdentityIsThatOfTheFollowedEntry) {
  TempDir tmp;
  MakeTree(tmp.path(), {"d/", "d/file", "d/sub/", "d/to_sub->sub", "d/to_file->file"});
  TSearchRec rec;
  int checked = 0;
  for (std::int32_t result = SearchFirst(tmp / "d/*", attrFolder, rec); result == 0;
       result = SearchNext(rec)) {
    SCOPED_TRACE(rec.Name);
    // stat follows links, so "to_sub" has to carry the identity of "sub", and "to_file" that of
    // "file".
    const struct stat status = StatusOf(tmp / ("d/" + rec.Name));
    EXPECT_EQ((FileIdentity{status.st_dev, status.st_ino}), EntryIdentity(rec));
    ++checked;
  }
  SearchClose(rec);
  // The entries are ".", "..", file, sub, to_sub and to_file. Without the count a search that
  // delivered nothing would pass, as the loop would check nothing.
  EXPECT_EQ(6, checked);
}

TEST(SearchNames, DeliveredByteForByte) {
  TempDir tmp;
  const std::string d = tmp / "d";
  MakeFolder(d);
  // Names with bytes that are not UTF-8, with line breaks, and with wildcard characters. The last
  // are plain data in an entry's name and must not be taken for part of a pattern.
  const std::set<std::string> names = {"tab\there",   "new\nline", "back\\slash", " spaces around ",
                                       "\xff\xfe",    "caf\xe9",   "caf\xc3\xa9", "star*name",
                                       "question?",   "quote\"'",  "ends with.",  "-dash",
                                       "\x01control", "a.b.c",     "\xe6\x97\xa5"};
  for (const std::string& name : names) MakeFile(d + "/" + name);
  std::set<std::string> expected = names;
  expected.insert(".");
  expected.insert("..");
  EXPECT_EQ(expected, NamesOf(Enumerate(d + "/*")));
}

TEST(SearchEntries, SizeAndTimeOfTheStatus) {
  TempDir tmp;
  const std::string d = tmp / "d";
  MakeFolder(d);
  struct Case {
    const char* name;
    std::int64_t size;
    std::int64_t time;
  };
  // The sizes and times sit on the edges of narrower types: 5 GiB does not fit in 32 bits, and
  // 2147483647 and 2147483648 lie on either side of the signed 32-bit limit. The shift is done on
  // a 64-bit value because 5 << 30 would overflow an int. Negative times are seconds before 1970.
  const Case cases[] = {
      {"sparse_5_gib", std::int64_t{5} << 30, 1'600'000'000},
      {"empty_at_epoch", 0, 0},
      {"before_1970", 10, -315'619'200},  // 1960-01-01
      {"one_second_before_1970", 1, -1},
      {"last_32_bit_second", 2, 2'147'483'647},
      {"first_second_after_32_bits", 3, 2'147'483'648},
      {"year_2100", 4, 4'102'444'800},
  };
  for (const Case& c : cases) {
    MakeSparseFile(d + "/" + c.name, c.size);
    // Comes after the file is made, as making it would set the current time.
    SetModificationTime(d + "/" + c.name, c.time);
  }
  const auto delivered = Enumerate(d + "/*");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto found = delivered.find(c.name);
    ASSERT_NE(delivered.end(), found);
    EXPECT_EQ(c.size, found->second.size);
    EXPECT_EQ(c.time, found->second.time);
  }
}

TEST(SearchPaths, EntryWhosePathReachesPathMaxIsDelivered) {
  TempDir tmp;
  // A folder whose own path is 3900 bytes long; its entries' paths straddle the limit.
  constexpr std::size_t kFolderLength = 3900;
  std::string folder = tmp.path();
  // Adds 251 bytes a turn while more than 256 are left, so that the last component fits the usual
  // limit of 255 bytes to a name and is never empty. A path of 3643 bytes grows to 3894, which
  // leaves 3900 - 3894 - 1 = 5 bytes for the last name.
  while (folder.size() + 1 + 255 < kFolderLength) {
    folder += "/" + std::string(250, 'd');
    MakeFolder(folder);
  }
  folder += "/" + std::string(kFolderLength - folder.size() - 1, 'e');
  MakeFolder(folder);
  ASSERT_EQ(kFolderLength, folder.size());

  // The longest path the system accepts has PATH_MAX - 1 bytes.
  const std::string fits(PATH_MAX - 1 - kFolderLength - 1, 'f');
  // With PATH_MAX at 4096 the name that fits has 4096 - 1 - 3900 - 1 = 194 bytes and makes a path
  // of 4095; one byte more makes 4096, which the system refuses.
  const std::string too_long(fits.size() + 1, 'g');
  // The entries are made relative to this descriptor, because the full path of the longest one
  // could not be passed to open.
  int folder_fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder_fd, 0);
  for (const std::string& name : {fits, too_long, std::string("short")}) {
    int fd = openat(folder_fd, name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    EXPECT_GE(fd, 0) << name.size();
    if (fd >= 0) close(fd);
  }
  close(folder_fd);

  EXPECT_EQ((std::set<std::string>{".", "..", "short", fits, too_long}),
            NamesOf(Enumerate(folder + "/*")));
}

TEST(SearchPaths, EntryWhosePathHoldsTooManyLinksIsSkipped) {
  TempDir tmp;
  const std::string d = tmp / "d";
  MakeFolder(d);
  // "self" leads back to its own folder, so each "self/" in a path uses up one link without
  // changing where the path ends.
  MakeTree(d, {"f", "self->.", "to_f->f"});
  // The system's limit on links per path, found rather than assumed: `hops` links still resolve.
  int hops = 0;
  // Each turn tries one link more than is known to work, so at the break hops is the largest
  // number that resolved. Where 40 links are allowed, the try with 41 fails and hops stays at 40.
  for (;;) {
    struct stat status;
    const std::string path = d + "/" + Repeat("self/", hops + 1) + "f";
    if (stat(path.c_str(), &status) != 0) {
      ASSERT_EQ(ELOOP, errno) << "at " << hops + 1 << " links";
      break;
    }
    // The bound ends the loop on a system that sets no limit, where it would otherwise run on.
    ASSERT_LT(++hops, 1000) << "no limit on links found";
  }

  EXPECT_EQ((std::set<std::string>{".", "..", "f", "self", "to_f"}), NamesOf(Enumerate(d + "/*")));
  // With the folder part using up every link, an entry that is a link itself is one too many;
  // its status is that of the whole path, as anywhere else.
  EXPECT_EQ((std::set<std::string>{".", "..", "f"}),
            NamesOf(Enumerate(d + "/" + Repeat("self/", hops) + "*")));
}

// A folder whose path is exactly `length` bytes, made of long components under `base`.
std::string MakeFolderOfLength(std::string folder, std::size_t length) {
  // The lengths below are unsigned, so a base that is already too long would make the subtraction
  // wrap around to a huge number.
  EXPECT_LT(folder.size() + 1, length);
  MakeFolder(folder);
  // Ends with 1 to 255 bytes left for the last name. If 256 are left, one more component takes 251
  // of them and leaves 5.
  while (length - folder.size() - 1 > 255) {
    folder += "/" + std::string(250, 'd');
    MakeFolder(folder);
  }
  folder += "/" + std::string(length - folder.size() - 1, 'e');
  MakeFolder(folder);
  EXPECT_EQ(length, folder.size());
  return folder;
}

enum class Kind { kFile, kFolder, kLinkToFile };

// Made relative to the folder: the full paths of these entries may be too long to be named.
void MakeEntryIn(const std::string& folder, const std::string& name, Kind kind) {
  const int folder_fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder_fd, 0) << folder.size();
  int result = 0;
  switch (kind) {
    case Kind::kFile:
      result = openat(folder_fd, name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      // openat gives a descriptor and close gives 0, so after this all three kinds report success
      // as 0 and share one check.
      if (result >= 0) result = close(result);
      break;
    case Kind::kFolder:
      result = mkdirat(folder_fd, name.c_str(), 0755);
      break;
    case Kind::kLinkToFile:
      // The link's text is resolved in the folder that holds the link, so an entry called "target"
      // must exist there for the link to lead anywhere.
      result = symlinkat("target", folder_fd, name.c_str());
      break;
  }
  EXPECT_EQ(0, result) << name.size();
  close(folder_fd);
}

// The system refuses a path of PATH_MAX bytes or more (its terminating NUL would not fit): an
// entry whose folder part + name reaches that is asked relative to the open folder, and is
// delivered like any other, whatever kind it is; "." and ".." too.
TEST(SearchPaths, EntriesStraddlingThePathLimit) {
  TempDir tmp;
  struct Entry {
    std::string name;
    Kind kind;
  };
  struct Case {
    const char* name;
    std::size_t folder_length;  // without the "/" that ends the folder part
    std::vector<Entry> entries;
    std::set<std::string> expected;
  };
  // Names whose full path, with a folder of PATH_MAX - 201 bytes, is 1 or 0 bytes short of it.
  const std::string file_fits(199, 'f'), file_over(200, 'f');
  const std::string folder_fits(199, 's'), folder_over(200, 's');
  const std::string link_fits(199, 'l'), link_over(200, 'l');
  // With PATH_MAX at 4096, the first folder has 3895 bytes: a slash and 199 more make 4095, which
  // is accepted, and 200 make 4096, which is not. In the second row the folder part has 4093
  // bytes, so the names reach 4094, 4095 and 4096. In the third ".." reaches 4096, and in the last
  // "." already does.
  const Case cases[] = {
      {"each kind at PATH_MAX - 1 and at PATH_MAX",
       PATH_MAX - 201,
       {{"target", Kind::kFile},
        {file_fits, Kind::kFile},
        {file_over, Kind::kFile},
        {folder_fits, Kind::kFolder},
        {folder_over, Kind::kFolder},
        {link_fits, Kind::kLinkToFile},
        {link_over, Kind::kLinkToFile}},
       {".", "..", "target", file_fits, file_over, folder_fits, folder_over, link_fits, link_over}},
      {"names of one, two and three bytes after a folder part of PATH_MAX - 3",
       PATH_MAX - 4,
       {{"a", Kind::kFile}, {"bc", Kind::kFolder}, {"def", Kind::kFile}},
       {".", "..", "a", "bc", "def"}},
      {"\"..\" one byte over",
       PATH_MAX - 3,
       {{"a", Kind::kFile}, {"bc", Kind::kFile}},
       {".", "..", "a", "bc"}},
      {"even \".\" over", PATH_MAX - 2, {{"a", Kind::kFile}}, {".", "..", "a"}},
  };
  int made = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A number as the first component keeps the folders of the cases apart.
    const std::string folder = MakeFolderOfLength(tmp / std::to_string(made++), c.folder_length);
    for (const Entry& entry : c.entries) MakeEntryIn(folder, entry.name, entry.kind);
    EXPECT_EQ(c.expected, NamesOf(Enumerate(folder + "/*")));
  }
}

// A folder whose own path is several times too long for one call: it is opened in steps, and
// while its search is active only the folder itself is open, as for a short path.
TEST(SearchPaths, FolderFarBeyondThePathLimitIsEnumerated) {
  TempDir tmp;
  int fd = -1;
  const std::string folder =
      tmp / MakeFolderChain(tmp.path(), std::string(200, 'd'), 3 * PATH_MAX, &fd);
  // The status comes from the descriptor, as a path three times PATH_MAX long is refused by stat.
  // The entries below are made relative to it for the same reason.
  struct stat made;
  ASSERT_EQ(0, fstat(fd, &made));
  ASSERT_EQ(0, mkdirat(fd, "sub", 0755));
  const int file = openat(fd, "f.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(file, 0);
  ASSERT_EQ(3, write(file, "abc", 3));
  close(file);
  ASSERT_EQ(0, symlinkat("f.txt", fd, "to_f"));
  close(fd);

  const int before = OpenDescriptorCount();
  TSearchRec rec;
  std::map<std::string, std::int64_t> sizes;
  // The last slash parts the folder from the pattern, so here the folder part itself ends in a
  // further slash, which must make no difference.
  for (std::int32_t result = SearchFirst(folder + "//*", attrFolder, rec); result == 0;
       result = SearchNext(rec)) {
    EXPECT_EQ(before + 1, OpenDescriptorCount());
    // A folder's own size depends on the file system, so -1 stands for any folder. "to_f" has to
    // show 3, the size of the file it leads to.
    sizes[rec.Name] = (rec.Attributes & attrFolder) != 0 ? -1 : rec.Size;
  }
  // Asked after the last entry and before closing, while the record still holds the folder.
  EXPECT_EQ((FileIdentity{made.st_dev, made.st_ino}), OpenFolderIdentity(rec));
  EXPECT_EQ(0, rec.FolderError);
  SearchClose(rec);
  EXPECT_EQ(before, OpenDescriptorCount());
  EXPECT_EQ((std::map<std::string, std::int64_t>{
                {".", -1}, {"..", -1}, {"sub", -1}, {"f.txt", 3}, {"to_f", 3}}),
            sizes);
}

// A folder reached through a chain of links is opened as long as the chain stays within the
// system's budget of links per path; its entries then count against what is left of that
// budget: none for a file or a folder, one or more for a link.
TEST(SearchPaths, FolderReachedThroughManyLinks) {
  TempDir tmp;
  MakeTree(tmp.path(), {"real/", "real/f", "real/sub/", "real/to_f->f", "real/to_sub->sub",
                        "real/to_to_f->to_f"});
  // l1 -> real, l2 -> l1, ...: the folder "lN" takes N links to reach.
  constexpr int kLongestChain = 100;
  // Each link names its target relative to the temporary folder, so the length of that folder's
  // path plays no part in the chain.
  MakeLink("real", tmp / "l1");
  for (int n = 2; n <= kLongestChain; ++n) {
    MakeLink("l" + std::to_string(n - 1), tmp / ("l" + std::to_string(n)));
  }
  // The budget, found rather than assumed: the longest chain whose file still resolves.
  int budget = 0;
  // The chain grows by one link a turn, and budget keeps the last length at which the file was
  // still reached.
  for (int n = 1; n <= kLongestChain; ++n) {
    struct stat status;
    const std::string path = tmp / ("l" + std::to_string(n) + "/f");
    if (stat(path.c_str(), &status) != 0) {
      ASSERT_EQ(ELOOP, errno) << path;
      break;
    }
    budget = n;
  }
  // The cases below use chains from budget - 2 to budget + 1. These bounds make sure that such
  // links exist, so that the row expecting nothing fails for the number of links and not for a
  // name that was never made.
  ASSERT_GT(budget, 2);
  ASSERT_LT(budget, kLongestChain);

  struct Case {
    const char* name;
    int links;
    std::set<std::string> expected;
  };
  // If the budget is 40, "l38" leaves two links, enough for "to_to_f", which needs both. "l39"
  // leaves one, enough for "to_f" and "to_sub". "l40" leaves none, so just the entries that are no
  // links remain, and "l41" is not reached at all.
  const Case cases[] = {
      {"two links to spare", budget - 2, {".", "..", "f", "sub", "to_f", "to_sub", "to_to_f"}},
      {"one link to spare", budget - 1, {".", "..", "f", "sub", "to_f", "to_sub"}},
      {"budget used up by the folder", budget, {".", "..", "f", "sub"}},
      {"folder out of reach", budget + 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.expected, NamesOf(Enumerate(tmp / ("l" + std::to_string(c.links) + "/*"))));
  }
}

TEST(SearchPermissions, FolderThatCannotBeReadOrSearchedGivesNothing) {
  TempDir tmp;
  struct Case {
    const char* name;
    // One octal digit of a mode: 4 for reading, 1 for searching, so 5 is both. Reading gives the
    // names in a folder, while searching is needed to get at the status of its entries; the search
    // must have both to deliver anything.
    unsigned rights;
    std::string expected;
  };
  // Rights of the user the child runs as.
  const Case cases[] = {
      {"read and search", 5, "., .., f, sub, "},
      {"search without read", 1, "-1"},
      {"read without search", 4, "-1"},
      {"neither", 0, "-1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = tmp / std::to_string(c.rights);
    MakeFolder(folder);
    MakeTree(folder, {"f", "sub/"});
    // Comes after the entries are made, since none of these rights allows writing to the folder.
    ChangeMode(folder, qlx::testing::ModeForUnprivileged(c.rights));
    const std::string outcome = RunUnprivileged([&folder] {
      // Permission bits do not hold root back. If the child were still root, the text put in front
      // makes the comparison fail and says why.
      std::string result = getuid() == 0 ? "still root " : "";
      std::set<std::string> names;
      TSearchRec rec;
      if (SearchFirst(folder + "/*", attrFolder, rec) != 0) {
        // Tells a clean failure from one that leaves a handle in the record, which the parent
        // could not see from the number alone.
        result += rec.FindHandle == nullptr ? "-1" : "-1 with state left";
      } else {
        // SearchFirst has already delivered an entry, so the name is stored before the next one is
        // asked for. The set sorts the names, which makes the text independent of the order in
        // which the folder is read.
        do names.insert(rec.Name);
        while (SearchNext(rec) == 0);
        for (const std::string& name : names) result += name + ", ";
      }
      SearchClose(rec);
      return result;
    });
    EXPECT_EQ(c.expected, outcome);
  }
}

TEST(ModeToAttributes, FromTypePermissionAndName) {
  struct Case {
    const char* name;
    mode_t mode;
    std::string_view entry_name;
    std::uint32_t expected;
  };
  // The bits add up: 0x20 in every row, 0x01 when the owner may not write, 0x02 for a hidden name,
  // 0x04 for what is neither file nor folder, and 0x10 for a folder. The read-only hidden device
  // has 0x20 + 0x04 + 0x02 + 0x01 = 0x27. Mode 0577 counts as read-only although others may write,
  // because the owner's digit is 5. Names of "." and ".." and the empty name are not hidden.
  const Case cases[] = {
      {"regular file", S_IFREG | 0644, "file", 0x20},
      {"owner-write clear", S_IFREG | 0444, "file", 0x21},
      {"only others may write", S_IFREG | 0577, "file", 0x21},
      {"only the owner may write", S_IFREG | 0200, "file", 0x20},
      {"folder", S_IFDIR | 0755, "sub", 0x30},
      {"read-only folder", S_IFDIR | 0555, "sub", 0x31},
      {"hidden file", S_IFREG | 0644, ".profile", 0x22},
      {"hidden read-only folder", S_IFDIR | 0555, ".git", 0x33},
      {"dot", S_IFDIR | 0755, ".", 0x30},
      {"dot dot", S_IFDIR | 0755, "..", 0x30},
      {"second byte a dot", S_IFREG | 0644, "..notes", 0x20},
      {"dot then an invalid byte", S_IFREG | 0644, ".\xff", 0x22},
      {"dot at the end", S_IFREG | 0644, "name.", 0x20},
      {"empty name", S_IFDIR | 0755, "", 0x30},
      {"FIFO", S_IFIFO | 0644, "fifo", 0x24},
      {"socket", S_IFSOCK | 0755, "sock", 0x24},
      {"character device", S_IFCHR | 0666, "null", 0x24},
      {"block device", S_IFBLK | 0660, "sda", 0x24},
      {"read-only hidden device", S_IFCHR | 0444, ".dev", 0x27},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    struct stat status {};
    status.st_mode = c.mode;
    // None of these rows is a link, so the result must come from the mode and the name; the path
    // leads nowhere on purpose.
    EXPECT_EQ(c.expected, ModeToAttributes(status, "/nonexistent/path", c.entry_name));
  }
}

TEST(ModeToAttributes, LinkStatusGetsLinkAndItsTargetsFolderBit) {
  TempDir tmp;
  MakeTree(tmp.path(), {"sub/", "file", "to_sub->sub", "to_file->file", "dangling->missing",
                        "loop->loop", "to_to_sub->to_sub", ".hidden_to_sub->sub"});
  MakeFolder(tmp / "readonly_sub", 0555);
  MakeLink("readonly_sub", tmp / "to_readonly_sub");
  struct Case {
    const char* name;
    std::uint32_t expected;
  };
  // A link's own mode always allows writing, so the target's read-only state does not show.
  const Case cases[] = {
      {"to_sub", 0x70},    {"to_file", 0x60},        {"dangling", 0x60},        {"loop", 0x60},
      {"to_to_sub", 0x70}, {".hidden_to_sub", 0x72}, {"to_readonly_sub", 0x70},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = tmp / c.name;
    struct stat status;
    // lstat gives the status of the link itself; with stat the link would be gone from the mode
    // and its targets would be tested instead.
    ASSERT_EQ(0, lstat(path.c_str(), &status));
    ASSERT_TRUE(S_ISLNK(status.st_mode));
    errno = 4242;
    EXPECT_EQ(c.expected, ModeToAttributes(status, path.c_str(), c.name));
    // Looking up the target fails for "dangling" and "loop", and that failure must not reach the
    // caller's errno.
    EXPECT_EQ(4242, errno);
  }
}

}  // namespace
}  // namespace qlx::listing

// ReplaceFile on real folders: what the file holds afterwards, its mode, links, and the failures
// that must leave an existing file whole and nothing else behind.
#include "saving/replace_file.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "tests/support/temp_tree.h"

namespace qlx::saving {
namespace {

using qlx::testing::ChangeMode;
using qlx::testing::MakeFile;
using qlx::testing::MakeFolder;
using qlx::testing::MakeLink;
using qlx::testing::ModeOf;
using qlx::testing::NamesIn;
using qlx::testing::ReadFile;
using qlx::testing::TempDir;

// umask() sets the mask and returns the one before it, so one call applies the test's mask and
// saves the runner's. The mask belongs to the whole process; the destructor puts it back even when
// an ASSERT leaves the test early.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : previous_(umask(mask)) {}
  ~ScopedUmask() { umask(previous_); }

 private:
  mode_t previous_;
};

// The real system calls, recording the size of each write; `fail_write_after` bytes taken, the
// next write fails with `write_error` as a full disk's does, and Sync fails with `sync_error`.
class TestDisk final : public Disk {
 public:
  ssize_t Write(int fd, const void* data, std::size_t size) override {
    // Records the size asked for, before the limit shortens it, so `pieces` shows how the caller
    // cut the content.
    pieces.push_back(size);
    if (write_error != 0) {
      if (written >= fail_write_after) {
        errno = write_error;
        return -1;
      }
      // Takes only what is left up to the limit, which the caller sees as a short write. With a
      // limit of 5, the 16 bytes of kNew give one write of 5 and then, `written` being 5, a
      // failure. The check above keeps the subtraction from wrapping below zero.
      size = std::min(size, fail_write_after - written);
    }
    const ssize_t n = SystemDisk().Write(fd, data, size);
    // A failed write returns -1, which would wrap to a huge count as a std::size_t.
    if (n > 0) written += std::size_t(n);
    return n;
  }
  int Sync(int fd) override {
    if (sync_error != 0) {
      errno = sync_error;
      return -1;
    }
    return SystemDisk().Sync(fd);
  }

  std::vector<std::size_t> pieces;
  std::size_t written = 0;
  // Has no effect while write_error is 0; left at 0 with an error set, it makes the first write
  // fail.
  std::size_t fail_write_after = 0;
  int write_error = 0;
  int sync_error = 0;
};

const std::string kOld = "the old listing\n";
const std::string kNew = "one.txt\ntwo.txt\n";

TEST(ReplaceFile, WritesTheContentWithTheRightModeAndLeavesNothingElse) {
  struct Case {
    const char* name;
    mode_t umask;
    std::function<void(const TempDir&)> before;  // what the folder holds first
    std::string saved_to;                        // the path given, relative to the folder
    std::string holder;                          // the file that must hold the content then
    mode_t mode;
    std::set<std::string> names;  // all that the folder holds afterwards
  };
  // For new files, 0666 less umask 022 is 0644, and less 077 it is 0600. The replaced files have
  // modes other than the 0644 that umask 022 gives a new file, so a mode that was not carried over
  // shows.
  const Case cases[] = {
      {"a new file under umask 022",
       022,
       [](const TempDir&) {},
       "out.txt",
       "out.txt",
       0644,
       {"out.txt"}},
      {"a new file under umask 077",
       077,
       [](const TempDir&) {},
       "out.txt",
       "out.txt",
       0600,
       {"out.txt"}},
      {"a replaced file keeps its mode",
       022,
       [](const TempDir& d) { MakeFile(d / "out.txt", kOld, 0640); },
       "out.txt",
       "out.txt",
       0640,
       {"out.txt"}},
      {"an empty file replaced",
       022,
       [](const TempDir& d) { MakeFile(d / "out.txt", "", 0604); },
       "out.txt",
       "out.txt",
       0604,
       {"out.txt"}},
      {"a link's target is replaced, the link stays",
       022,
       [](const TempDir& d) {
         MakeFolder(d / "real");
         MakeFile(d / "real/target.txt", kOld, 0600);
         MakeLink("real/target.txt", d / "link.txt");
       },
       "link.txt",
       "real/target.txt",
       0600,
       {"link.txt", "real"}},
      {"a chain of links, absolute and relative",
       022,
       [](const TempDir& d) {
         MakeFolder(d / "real");
         MakeFile(d / "real/target.txt", kOld, 0640);
         // A relative target is resolved from the folder holding the link, so this one means
         // real/target.txt. Resolved from the top folder it would name a target.txt there, which
         // the check of names would catch.
         MakeLink("target.txt", d / "real/second");
         MakeLink(d / "real/second", d / "first");
       },
       "first",
       "real/target.txt",
       0640,
       {"first", "real"}},
      {"a dangling link makes its target",
       077,
       [](const TempDir& d) { MakeLink("made.txt", d / "link.txt"); },
       "link.txt",
       "made.txt",
       0600,
       {"link.txt", "made.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir folder;
    c.before(folder);
    // Set only after the folder is filled, so that the set-up does not run under the case's mask.
    ScopedUmask mask(c.umask);
    EXPECT_EQ(0, ReplaceFile(folder / c.saved_to, kNew));
    EXPECT_EQ(kNew, ReadFile(folder / c.holder));
    EXPECT_EQ(c.mode, ModeOf(folder / c.holder));
    EXPECT_EQ(c.names, NamesIn(folder.path()));
    // Only the link cases save through one name and find the content under another. lstat looks at
    // the link itself, where stat would follow it.
    if (c.holder != c.saved_to) {
      struct stat status;
      ASSERT_EQ(0, lstat((folder / c.saved_to).c_str(), &status));
      EXPECT_TRUE(S_ISLNK(status.st_mode)) << "the link itself stays a link";
    }
  }
}

TEST(ReplaceFile, WritesFromTheTextInPiecesOfAtMostOneMebibyte) {
  TempDir folder;
  std::string content;
  // Stops at the first line that reaches two and a half pieces, so the content ends within the
  // third piece. The numbered lines make a lost, repeated or swapped piece show up in the
  // comparison.
  for (int i = 0; content.size() < 2 * kPieceBytes + kPieceBytes / 2; ++i) {
    content += "line-" + std::to_string(i) + "\n";
  }
  TestDisk disk;
  EXPECT_EQ(0, ReplaceFile(folder / "big.txt", content, disk));
  EXPECT_EQ(content, ReadFile(folder / "big.txt"));
  const std::vector<std::size_t> pieces{kPieceBytes, kPieceBytes, content.size() - 2 * kPieceBytes};
  EXPECT_EQ(pieces, disk.pieces);
}

// Every failure leaves the file that was there whole and no other file behind.
TEST(ReplaceFile, AFailureKeepsTheOldFileWholeAndLeavesNoNewFile) {
  struct Case {
    const char* name;
    std::function<int(const TempDir&)> save;  // saves to folder/"sub/out.txt"; the result
    int error;
  };
  const Case cases[] = {
      {"the disk fills part-way",
       [](const TempDir& d) {
         TestDisk disk;
         disk.write_error = ENOSPC;
         disk.fail_write_after = 5;
         return ReplaceFile(d / "sub/out.txt", kNew, disk);
       },
       ENOSPC},
      {"the disk is full from the start",
       [](const TempDir& d) {
         TestDisk disk;
         disk.write_error = ENOSPC;
         return ReplaceFile(d / "sub/out.txt", kNew, disk);
       },
       ENOSPC},
      {"flushing fails",
       [](const TempDir& d) {
         TestDisk disk;
         disk.sync_error = EIO;
         return ReplaceFile(d / "sub/out.txt", kNew, disk);
       },
       EIO},
      {"a folder the user may not write to",
       [](const TempDir& d) {
         ChangeMode(d / "sub", qlx::testing::ModeForUnprivileged(5));
         // Root passes permission checks, so EACCES needs a call without privileges. The result
         // comes back as text, hence to_string and stoi.
         return std::stoi(qlx::testing::RunUnprivileged(
             [&] { return std::to_string(ReplaceFile(d / "sub/out.txt", kNew)); }));
       },
       EACCES},
      {"a name too long",
       [](const TempDir& d) {
         // The name is 304 bytes long, above the usual limit of 255.
         return ReplaceFile(d / ("sub/" + std::string(300, 'n') + ".txt"), kNew);
       },
       ENAMETOOLONG},
      {"a folder's name", [](const TempDir& d) { return ReplaceFile(d / "sub/", kNew); }, EISDIR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir folder;
    MakeFolder(folder / "sub");
    MakeFile(folder / "sub/out.txt", kOld, 0644);
    // Cleared so that the check after the save shows whether errno was touched; the error itself
    // arrives as the return value.
    errno = 0;
    EXPECT_EQ(c.error, c.save(folder));
    EXPECT_EQ(0, errno) << "errno is left as it was";
    // Gives back the write access that one case takes from `sub`; deleting a folder's entries
    // needs it.
    ChangeMode(folder / "sub", 0755);
    EXPECT_EQ(kOld, ReadFile(folder / "sub/out.txt"));
    EXPECT_EQ(std::set<std::string>{"out.txt"}, NamesIn(folder / "sub"));
  }
}

}  // namespace
}  // namespace qlx::saving

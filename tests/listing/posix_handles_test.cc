/*
 * Checks the owners of descriptors and iconv conversions: moving, releasing and resetting a
 * descriptor, and errno surviving a close. Whether a descriptor is open is asked of the kernel,
 * not of its owner, so a close that is forgotten or comes too early shows.
 */
#include "listing/posix_handles.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace qlx::listing {
namespace {

// F_GETFD changes nothing and fails on a number that is not open.
bool IsOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

int OpenNull() {
  const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (fd < 0) ADD_FAILURE() << "cannot open /dev/null";
  return fd;
}

TEST(UniqueFd, ClosesOnceWhereverItsDescriptorGoes) {
  const int fd = OpenNull();
  {
    UniqueFd first(fd);
    UniqueFd second(std::move(first));
    EXPECT_FALSE(first.open());
    EXPECT_EQ(fd, second.get());
    UniqueFd third;
    third = std::move(second);
    EXPECT_TRUE(IsOpen(fd)) << "moving closes nothing";
  }
  EXPECT_FALSE(IsOpen(fd)) << "the last holder closes it";

  const int kept = OpenNull();
  {
    UniqueFd owner(kept);
    EXPECT_EQ(kept, owner.Release());
  }
  EXPECT_TRUE(IsOpen(kept)) << "a released descriptor is the caller's";
  // Owned again, so that Reset has a descriptor to close when it takes the other.
  UniqueFd replacing(kept);
  const int other = OpenNull();
  replacing.Reset(other);
  EXPECT_FALSE(IsOpen(kept));
  EXPECT_TRUE(IsOpen(other));
}

// An owner that goes on the way out of a failed call leaves the call's errno for its caller,
// also when closing fails: here a descriptor already closed behind the owner's back (EBADF).
TEST(UniqueFd, ClosingLeavesErrnoAsItWas) {
  for (const bool closing_fails : {false, true}) {
    SCOPED_TRACE(closing_fails ? "closing fails" : "closing succeeds");
    const int fd = OpenNull();
    if (closing_fails) close(fd);
    {
      UniqueFd owner(fd);
      // Set inside the scope, so that the owner's destructor runs between this line and the check.
      errno = ENAMETOOLONG;
    }
    EXPECT_EQ(ENAMETOOLONG, errno);
    const int again = OpenNull();
    // Reset has to meet a failing close as the destructor did.
    if (closing_fails) close(again);
    UniqueFd owner(again);
    errno = EMFILE;
    owner.Reset();
    EXPECT_EQ(EMFILE, errno);
  }
}

TEST(IconvHandle, OpensKnownConversionsAndKeepsErrno) {
  {
    const IconvHandle latin1("ISO-8859-1", "UTF-8");
    EXPECT_TRUE(latin1.open());
    // Set while the handle is open, so its closing comes before the check.
    errno = EILSEQ;
  }
  EXPECT_EQ(EILSEQ, errno);
  const IconvHandle unknown("NO-SUCH-CHARACTER-SET", "UTF-8");
  EXPECT_FALSE(unknown.open());
}

}  // namespace
}  // namespace qlx::listing

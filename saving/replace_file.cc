#include "saving/replace_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <random>

#include "listing/errno_keeper.h"
#include "listing/posix_handles.h"

namespace qlx::saving {
namespace {

using listing::UniqueFd;

class RealDisk final : public Disk {
 public:
  ssize_t Write(int fd, const void* data, std::size_t size) override {
    return write(fd, data, size);
  }
  int Sync(int fd) override { return fsync(fd); }
};

// As the kernel counts links followed in one lookup.
constexpr int kMostLinks = 40;

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Follows `path` through symbolic links to the file they lead to, which need not exist yet (a
// dangling link names the file to make, as the shell's ">" takes it). @return 0 or an errno
// value.
int FollowLinks(std::string& path) {
  for (int followed = 0; followed <= kMostLinks; ++followed) {
    struct stat status;
    if (lstat(path.c_str(), &status) != 0) return errno == ENOENT ? 0 : errno;
    if (!S_ISLNK(status.st_mode)) return 0;
    std::string target(PATH_MAX, '\0');
    const ssize_t length = readlink(path.c_str(), target.data(), target.size());
    if (length < 0) return errno;
    if (std::size_t(length) >= target.size()) return ENAMETOOLONG;
    target.resize(std::size_t(length));
    // A relative link counts from the folder that holds it.
    path = target.front() == '/' ? target : FolderOf(path) + "/" + target;
  }
  return ELOOP;
}

// A new, empty file in `folder` under a hidden name no other file has (O_EXCL), mode 0666 less
// the umask. Its name goes to `name`. The name is short whatever the target's, so that a target
// name near the limit does not make it too long.
UniqueFd CreateNewFile(int folder, std::string& name) {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char candidate[32];
    std::snprintf(candidate, sizeof candidate, ".quellix-%08x", unsigned(random()));
    UniqueFd file(openat(folder, candidate, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (file.open() || errno != EEXIST) {
      name = candidate;
      return file;
    }
  }
  return UniqueFd();
}

// Writes all of `content` to `fd`, a piece of at most kPieceBytes at a time. @return 0 or an
// errno value.
int WriteAll(Disk& disk, int fd, std::string_view content) {
  for (std::size_t at = 0; at < content.size();) {
    const std::size_t piece = std::min(kPieceBytes, content.size() - at);
    const ssize_t written = disk.Write(fd, content.data() + at, piece);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A write that takes nothing of a non-empty piece would repeat for ever.
    if (written == 0) return EIO;
    at += std::size_t(written);
  }
  return 0;
}

}  // namespace

Disk& SystemDisk() noexcept {
  static RealDisk disk;
  return disk;
}

int ReplaceFile(const std::string& path, std::string_view content, Disk& disk) {
  listing::ErrnoKeeper keep_errno;
  std::string target = path;
  if (int failure = FollowLinks(target)) return failure;
  const std::string name = NameOf(target);
  if (name.empty()) return EISDIR;
  UniqueFd folder(open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.open()) return errno;
  // Asked before anything is written, so that a name the folder cannot hold (too long, a
  // folder's) fails at once.
  struct stat old;
  const bool replacing = fstatat(folder.get(), name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
  if (!replacing && errno != ENOENT) return errno;
  if (replacing && S_ISDIR(old.st_mode)) return EISDIR;

  std::string new_name;
  UniqueFd file = CreateNewFile(folder.get(), new_name);
  if (!file.open()) return errno;
  int failure = 0;
  // The replaced file's permissions before its content goes in: text that the old file kept
  // from others is never readable by them, not even for a moment.
  if (replacing && fchmod(file.get(), old.st_mode & 07777) != 0) failure = errno;
  if (failure == 0) failure = WriteAll(disk, file.get(), content);
  if (failure == 0 && disk.Sync(file.get()) != 0) failure = errno;
  if (failure == 0 && close(file.Release()) != 0) failure = errno;
  if (failure == 0 && renameat(folder.get(), new_name.c_str(), folder.get(), name.c_str()) != 0) {
    failure = errno;
  }
  if (failure != 0) {
    file.Reset();
    unlinkat(folder.get(), new_name.c_str(), 0);
    return failure;
  }
  // The new name is on the disk once the folder is.
  fsync(folder.get());
  return 0;
}

}  // namespace qlx::saving

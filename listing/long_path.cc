#include "listing/long_path.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string_view>

namespace qlx::listing {
namespace {

// Closes `fd` without touching errno, which still reports the failure being returned.
void CloseKeepingErrno(int fd) {
  const int saved = errno;
  close(fd);
  errno = saved;
}

// Opens `path` with `flags` relative to `at` (AT_FDCWD or a folder), which it closes. Leading
// pieces are opened O_PATH: only search permission is asked of them, as a path walk does.
int OpenInSteps(int at, std::string_view path, int flags) {
  std::string piece;
  while (path.size() >= PATH_MAX) {
    // The piece ends with its "/", so that "a/link/" opens the link's target as a folder; the
    // next piece starts after any further "/" of the same run.
    const std::size_t cut = path.rfind('/', PATH_MAX - 2);
    if (cut == std::string_view::npos) {
      if (at != AT_FDCWD) close(at);
      errno = ENAMETOOLONG;
      return -1;
    }
    piece.assign(path.substr(0, cut + 1));
    const int next = openat(at, piece.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (at != AT_FDCWD) CloseKeepingErrno(at);
    if (next < 0) return -1;
    at = next;
    path.remove_prefix(cut + 1);
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  }
  piece.assign(path.empty() ? std::string_view(".") : path);
  const int result = openat(at, piece.c_str(), flags);
  if (at != AT_FDCWD) CloseKeepingErrno(at);
  return result;
}

}  // namespace

int OpenLongPath(const std::string& path, int flags) {
  if (path.size() < PATH_MAX) return open(path.c_str(), flags);
  return OpenInSteps(AT_FDCWD, path, flags);
}

int StatLongPath(const std::string& path, struct stat& status, int at_flags) {
  if (path.size() < PATH_MAX) return fstatat(AT_FDCWD, path.c_str(), &status, at_flags);
  const std::size_t last_slash = path.rfind('/');
  const std::string name = path.substr(last_slash + 1);
  if (name.empty()) {
    // A trailing "/" resolves the whole path, links included, whatever `at_flags` says.
    const int fd = OpenInSteps(AT_FDCWD, path, O_PATH | O_CLOEXEC);
    if (fd < 0) return -1;
    const int result = fstat(fd, &status);
    CloseKeepingErrno(fd);
    return result;
  }
  const int folder = OpenInSteps(AT_FDCWD, std::string_view(path).substr(0, last_slash + 1),
                                 O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return -1;
  const int result = fstatat(folder, name.c_str(), &status, at_flags);
  CloseKeepingErrno(folder);
  return result;
}

}  // namespace qlx::listing

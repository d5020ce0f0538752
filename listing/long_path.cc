#include "listing/long_path.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>
#include <string_view>
#include <utility>

#include "listing/folder_open.h"
#include "listing/posix_handles.h"

namespace qlx::listing {
namespace {

// Opens `path` with `flags` relative to `at` (none: the working folder). Leading pieces are
// opened as steps: only search permission is asked of them, as a path walk does.
int OpenInSteps(UniqueFd at, std::string_view path, int flags) {
  auto at_fd = [&at] { return at.open() ? at.get() : AT_FDCWD; };
  std::string piece;
  while (path.size() >= PATH_MAX) {
    // The piece ends with its "/", so that "a/link/" opens the link's target as a folder; the
    // next piece starts after any further "/" of the same run.
    const std::size_t cut = path.rfind('/', PATH_MAX - 2);
    if (cut == std::string_view::npos) {
      errno = ENAMETOOLONG;
      return -1;
    }
    piece.assign(path.substr(0, cut + 1));
    UniqueFd next(openat(at_fd(), piece.c_str(), kOpenFolderAsStep));
    if (!next.open()) return -1;
    at = std::move(next);
    path.remove_prefix(cut + 1);
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  }
  piece.assign(path.empty() ? std::string_view(".") : path);
  return openat(at_fd(), piece.c_str(), flags);
}

}  // namespace

int OpenLongPath(const std::string& path, int flags) {
  if (path.size() < PATH_MAX) return open(path.c_str(), flags);
  return OpenInSteps(UniqueFd(), path, flags);
}

int StatLongPath(const std::string& path, struct stat& status, int at_flags) {
  if (path.size() < PATH_MAX) return fstatat(AT_FDCWD, path.c_str(), &status, at_flags);
  const std::size_t last_slash = path.rfind('/');
  const std::string name = path.substr(last_slash + 1);
  if (name.empty()) {
    // A trailing "/" resolves the whole path, links included, whatever `at_flags` says.
    const UniqueFd fd(OpenInSteps(UniqueFd(), path, O_PATH | O_CLOEXEC));
    if (!fd.open()) return -1;
    return fstat(fd.get(), &status);
  }
  const UniqueFd folder(
      OpenInSteps(UniqueFd(), std::string_view(path).substr(0, last_slash + 1), kOpenFolderAsStep));
  if (!folder.open()) return -1;
  return fstatat(folder.get(), name.c_str(), &status, at_flags);
}

}  // namespace qlx::listing

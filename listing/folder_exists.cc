#include "listing/folder_exists.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "listing/errno_keeper.h"
#include "listing/folder_text.h"
#include "listing/long_path.h"

namespace qlx::listing {

int WhyNotAFolder(std::string_view path_bytes) {
  ErrnoKeeper keep_errno;
  if (path_bytes.size() > 1 && path_bytes.back() == '/') path_bytes.remove_suffix(1);
  if (path_bytes.empty()) return ENOENT;
  const std::string path(path_bytes);

  struct stat status;
  if (StatLongPath(path, status, AT_SYMLINK_NOFOLLOW) != 0 && StatLongPath(path, status, 0) != 0) {
    return errno;
  }
  // A link counts by its target, asked in steps too, so that a path of any length gets the same
  // answer; a link that leads nowhere is missing, as the system says of it when asked to follow
  // it.
  if (S_ISLNK(status.st_mode) && StatLongPath(path, status, 0) != 0) return errno;
  return S_ISDIR(status.st_mode) ? 0 : ENOTDIR;
}

bool FolderPathExists(std::string_view path_bytes) { return WhyNotAFolder(path_bytes) == 0; }

bool FolderExists(std::string_view text) { return FolderPathExists(FolderTextBytes(text)); }

}  // namespace qlx::listing

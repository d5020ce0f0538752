#include "listing/locate_folder.h"

#include <cerrno>

#include "listing/errno_keeper.h"
#include "listing/folder_exists.h"
#include "listing/folder_path.h"

namespace qlx::listing {

std::optional<std::string> LocateFolder(std::string_view path_bytes, FolderRefusal* refusal) {
  ErrnoKeeper keep_errno;
  FolderRefusal why;
  std::optional<std::string> resolved = ExpandPath(path_bytes);
  if (!resolved) {
    why.error = ENOENT;
    why.working_folder_unknown = true;
  } else {
    why.error = WhyNotAFolder(path_bytes);
    // The text names a folder as the system reads it; with its ".." taken on the text it may
    // name something else.
    if (why.error == 0) why.error = WhyNotAFolder(*resolved);
  }
  if (why.error == 0) return resolved;
  if (refusal != nullptr) *refusal = why;
  return std::nullopt;
}

}  // namespace qlx::listing

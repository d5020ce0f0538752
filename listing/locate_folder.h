// Locating the folder a walk lists: the folder text's path checked and resolved on the text.
#ifndef QLX_LISTING_LOCATE_FOLDER_H_
#define QLX_LISTING_LOCATE_FOLDER_H_

#include <optional>
#include <string>
#include <string_view>

namespace qlx::listing {

/// Why LocateFolder refused a path.
struct FolderRefusal {
  /// The errno value that says why the path, or its form with "." and ".." resolved on the text,
  /// names no folder: ENOTDIR when it names something that is not a folder (a file, a link to
  /// one, a device), otherwise what the status query answered (ENOENT, EACCES, ELOOP, ...);
  /// ENOENT for an empty path and while the working folder is unknown.
  int error = 0;
  /// The path is relative and the working folder is unknown (removed, or its path cannot be
  /// read back): the path names nothing, whatever the system finds through ".".
  bool working_folder_unknown = false;
};

/// The folder that `path` (the file system's bytes) names, in the form a walk must open so that
/// the folder opened, its full paths and its sub-folders agree: ExpandPath(path), "." and ".."
/// resolved on the text. nullopt unless FolderPathExists accepts both `path` as given and that
/// resolved form (so "missing/.." and "file.txt/.." stay refused), and for a relative path while
/// the working folder is unknown; then `refusal`, when given, says why. Paths of any length are
/// asked in steps, so a long path gets the same reason as a short one.
std::optional<std::string> LocateFolder(std::string_view path, FolderRefusal* refusal = nullptr);

}  // namespace qlx::listing

#endif  // QLX_LISTING_LOCATE_FOLDER_H_

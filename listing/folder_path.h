// Folder-path rules on the text alone: the working folder, the normalized folder path and the
// absolute form of a path with "." and ".." resolved. Nothing here asks the file system where a
// link leads.
#ifndef QLX_LISTING_FOLDER_PATH_H_
#define QLX_LISTING_FOLDER_PATH_H_

#include <optional>
#include <string>
#include <string_view>

namespace qlx::listing {

/// The process's working folder as getcwd reports it (its path may be longer than one system
/// call takes). nullopt when it cannot be found: it was removed, or its path cannot be read back
/// because an ancestor may not be read. $PWD is never consulted: it may name the folder through
/// links, or name another folder altogether.
std::optional<std::string> WorkingFolder();

/// `folder` with every run of "/" shrunk to one and then one trailing "/" removed; "/" becomes
/// the empty text, which stands for the root. "." and ".." stay.
std::string NormalizeFolderPath(std::string_view folder);

/// The absolute form of `path`: `working_folder` (absolute; used only when `path` is relative,
/// and an empty `path` is) put in front, then "." and ".." components resolved on the text alone,
/// so a link in the path is never asked where it leads ("link/.." is the folder holding the link);
/// a ".." above the root is dropped. Empty components (doubled or trailing "/") are dropped; every
/// other component keeps its bytes, backslashes and a leading "~" included. The root is "/"; no
/// other result ends in "/".
std::string ResolvePath(std::string_view path, std::string_view working_folder);

/// Whether `path` is already in the form that ResolvePath gives an absolute path, and so resolves
/// to itself: "/", or "/" followed by components each of which is neither empty, "." nor "..",
/// joined by single "/" with none after the last. LocateFolder's answers are in this form.
bool IsResolvedPath(std::string_view path);

/// `path` resolved as ResolvePath does against WorkingFolder(). nullopt when `path` is relative
/// and the working folder is unknown: such a path names no folder that can be found.
std::optional<std::string> ExpandPath(std::string_view path);

}  // namespace qlx::listing

#endif  // QLX_LISTING_FOLDER_PATH_H_

// The folder-exists test on a folder text.
#ifndef QLX_LISTING_FOLDER_EXISTS_H_
#define QLX_LISTING_FOLDER_EXISTS_H_

#include <string_view>

namespace qlx::listing {

/// 0 when `path` (the file system's bytes, used as they are) names a folder or a symbolic link
/// to one, one trailing "/" ignored; otherwise the errno value that says why not: ENOTDIR for
/// anything else that exists, what the status query answered for what it cannot find (a link
/// that leads nowhere is missing), ENOENT for an empty path. A path too long for one system call
/// is asked in steps (see long_path.h). errno is left as it was.
int WhyNotAFolder(std::string_view path);

/// True when `path` (the file system's bytes, used as they are) names a folder or a symbolic
/// link to one; one trailing "/" is ignored. Never fails; an empty path gives false, "/" gives
/// true. A path too long for one system call is asked in steps (see long_path.h).
bool FolderPathExists(std::string_view path);

/// True when `text` (UTF-8) names a folder or a symbolic link to one:
/// FolderPathExists(FolderTextBytes(text)).
bool FolderExists(std::string_view text);

}  // namespace qlx::listing

#endif  // QLX_LISTING_FOLDER_EXISTS_H_

// How the listing engine opens folders: the one place that says with which flags.
#ifndef QLX_LISTING_FOLDER_OPEN_H_
#define QLX_LISTING_FOLDER_OPEN_H_

#include <fcntl.h>

namespace qlx::listing {

/// Flags to open a folder whose entries are read. Only a folder, or a link to one, opens.
/// O_NONBLOCK because the name may have been replaced by a FIFO since the caller looked at it:
/// opening that must fail at once, never wait for a writer.
inline constexpr int kOpenFolderToRead = O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC;

/// Flags to open a folder only as a step on the way to the names below it: it is never read, so
/// search permission is all that is asked of it, as a path walk through it asks.
inline constexpr int kOpenFolderAsStep = O_PATH | O_DIRECTORY | O_CLOEXEC;

}  // namespace qlx::listing

#endif  // QLX_LISTING_FOLDER_OPEN_H_

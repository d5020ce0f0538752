// Paths of any length: opening and querying a path that is too long for one system call, in
// steps relative to an open folder. The working folder is never changed.
#ifndef QLX_LISTING_LONG_PATH_H_
#define QLX_LISTING_LONG_PATH_H_

#include <sys/stat.h>

#include <string>

namespace qlx::listing {

/// open(path, flags), for a path of any length. A path shorter than PATH_MAX goes to the system
/// in one call. A longer one is opened in steps: the longest leading piece that ends at a "/"
/// and fits one call, then the next piece relative to that folder, and so on, each folder
/// closed as soon as the next is open, so at most two descriptors are held at once. Links and
/// ".." along the way resolve as in one call (each step asks for search permission, as one call
/// does); only the count of links followed starts again at each step.
/// @return the descriptor, or -1 with errno set (ENAMETOOLONG for a name that alone is too long).
int OpenLongPath(const std::string& path, int flags);

/// fstatat(AT_FDCWD, path, &status, at_flags), for a path of any length: a long path's folder
/// part is opened in steps as OpenLongPath does and its last name asked relative to it.
/// @return 0, or -1 with errno set.
int StatLongPath(const std::string& path, struct stat& status, int at_flags);

}  // namespace qlx::listing

#endif  // QLX_LISTING_LONG_PATH_H_

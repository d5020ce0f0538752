// The full path of an entry, cut out of its listing line: what --paths writes.
#ifndef QLX_CLI_FULL_PATH_H_
#define QLX_CLI_FULL_PATH_H_

#include <string_view>

namespace qlx::cli {

/// The full path field of `line`, a listing line made with the full path as its only detail
/// field: the name ("/" appended for a folder), a tab, the entry's absolute path. A name holds
/// no "/" and the path ends with "/" and the name, so the line's last "/" stands right before
/// the name at the path's end, whatever tabs or line feeds the name and the path hold.
std::string_view FullPathOfLine(std::string_view line);

}  // namespace qlx::cli

#endif  // QLX_CLI_FULL_PATH_H_

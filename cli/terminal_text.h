// Names and paths made safe to show on a terminal: a file name may hold escape sequences that a
// terminal would obey (retitle the window, move the cursor, rewrite the screen).
#ifndef QLX_CLI_TERMINAL_TEXT_H_
#define QLX_CLI_TERMINAL_TEXT_H_

#include <string>
#include <string_view>

#include "listing/listing_line.h"

namespace qlx::cli {

/// Appends `text` to `out` with every control character written as a visible escape, as
/// `ls -b` does: BEL, BS, tab, line feed, VT, FF, CR and ESC as \a \b \t \n \v \f \r \e, the
/// other C0 controls and DEL as \xHH, the C1 controls U+0080 to U+009F (two bytes in UTF-8)
/// as \xc2\xHH, a byte from 0x80 to 0x9F that is not part of a valid UTF-8 character (an
/// 8-bit terminal's CSI is 0x9b) as \xHH, and a backslash as \\. Every other byte, valid
/// UTF-8 or not, is copied.
void AppendTerminalSafe(std::string_view text, std::string& out);

/// Listing lines made terminal-safe from their parts: each field is escaped on its own, so that
/// no tab or "/" that a name or a path holds is ever taken for a field's edge.
class TerminalSafeLines {
 public:
  /// The listing line of `parts` as BuildListingLine makes it, with its name and its full path
  /// made terminal-safe (AppendTerminalSafe); the tabs between the fields stay tabs, and the
  /// size and the date, which hold no control characters, are as they are. Valid until the
  /// next call.
  std::string_view Line(const listing::LineParts& parts);

 private:
  // Kept from line to line, so that a listing makes no allocation once they have grown.
  std::string name_;
  std::string path_;
  std::string line_;
};

}  // namespace qlx::cli

#endif  // QLX_CLI_TERMINAL_TEXT_H_

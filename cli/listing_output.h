// The listing as quellix-list writes it: the walk's lines as bytes on standard output.
#ifndef QLX_CLI_LISTING_OUTPUT_H_
#define QLX_CLI_LISTING_OUTPUT_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "cli/output.h"
#include "cli/terminal_text.h"
#include "listing/list_folder.h"

namespace qlx::cli {

/// How the lines are written.
struct OutputStyle {
  char line_end = '\n';   ///< after every line: a line feed, or NUL for -0
  bool terminal = false;  ///< escape each field (AppendTerminalSafe)
  bool paths = false;     ///< the full path alone instead of the line (--paths)
  bool relative = false;  ///< paths from the FOLDER as given (--relative)
  bool classify = false;  ///< "@" after the name of a link listed as itself (-F)
};

/// The window's memo, as a byte stream: each line as BuildListingLine makes it (or the path
/// alone), ended by `OutputStyle::line_end`; to a terminal, each field escaped on its own.
class ListingOutput final : public listing::LineSink {
 public:
  ListingOutput(BlockOutput& out, OutputStyle style) : out_(out), style_(style) {}

  /// Names the FOLDER whose lines come next: `as_typed` is the argument, `located` its absolute
  /// form that the walk lists (LocateFolder's answer), whose full paths start with it. With
  /// `relative`, each path is `as_typed` joined by one "/" (none when it ends in "/") to the
  /// entry's path below `located`.
  void StartFolder(std::string_view as_typed, std::string_view located);

  void Append(const listing::LineParts& parts) override;

 private:
  BlockOutput& out_;
  OutputStyle style_;
  // The FOLDER text with the "/" that joins it to a path below it, and how many bytes of a full
  // path it stands for.
  std::string typed_prefix_;
  std::size_t located_length_ = 0;
  // Kept from line to line, so that a listing makes no allocation once they have grown.
  std::string line_;
  std::string relative_path_;
  std::string marked_name_;
  TerminalSafeLines safe_lines_;
};

}  // namespace qlx::cli

#endif  // QLX_CLI_LISTING_OUTPUT_H_

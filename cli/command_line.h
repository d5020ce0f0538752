// quellix-list's command line, read into what it asks for: no I/O, so that tables of arguments
// can test it in-process.
#ifndef QLX_CLI_COMMAND_LINE_H_
#define QLX_CLI_COMMAND_LINE_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "listing/entry_filter.h"
#include "listing/list_folder.h"

namespace qlx::cli {

/// The usage lines that --help starts with and that follow every usage error.
extern const std::string_view kUsage;
/// What --help writes after kUsage.
extern const std::string_view kHelpBody;

/// What a command line asks for.
struct CommandLine {
  /// The walk's choices; `choices.filter` is left null: point it at `filter` when that is
  /// wanted (`filtered`).
  listing::ListChoices choices;
  /// The name filters of --glob, --extension and --exclude, compiled with --ignore-case.
  listing::EntryFilter filter;
  bool filtered = false;
  bool null_ends = false;  ///< -0
  bool paths = false;      ///< --paths
  bool relative = false;   ///< --relative
  bool classify = false;   ///< -F
  bool help = false;       ///< -h, which outweighs everything else
  bool version = false;    ///< -V
  /// The FOLDER arguments in the order given (pointers into argv).
  std::vector<const char*> folders;
  /// The first thing wrong with the command line (empty when nothing is), the argument it is
  /// about as typed, and what more there is to say.
  std::string problem;
  std::optional<std::string> problem_argument;
  std::string problem_detail;
};

/// Reads `argv` (`argc` arguments, the program's name first) by getopt_long's rules: options
/// before, between and after the folders, values after "=" or as the next argument, long options
/// shortened to any unambiguous beginning, "--" ending the options, POSIXLY_CORRECT ignored.
/// getopt_long's state is reset first, so it may be called any number of times; it writes
/// nothing anywhere.
CommandLine ReadCommandLine(int argc, char* const* argv);

}  // namespace qlx::cli

#endif  // QLX_CLI_COMMAND_LINE_H_

// quellix-list: the listing engine on the command line. Writes exactly the text that the main
// window's memo would hold after List with the same choices, every line ended by a line feed,
// so that scripts and benchmarks see what the window shows; its filters and sorting are its own.
//
// Files of cli/:
//   quellix_list.cc      main and the run: the folder checks, the messages, the exit status
//   command_line.h/.cc   the options, read into what they ask for; --help's text
//   listing_output.h/.cc the lines as bytes: paths relative to the FOLDER, links marked, escapes
//   output.h/.cc         block-buffered writing, waiting on a full non-blocking descriptor, SIGPIPE
//   terminal_text.h/.cc  names, paths and lines made safe to show on a terminal, field by field
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line.h"
#include "cli/listing_output.h"
#include "cli/output.h"
#include "cli/terminal_text.h"
#include "listing/list_folder.h"
#include "listing/listing_line.h"
#include "listing/local_offset.h"
#include "listing/locate_folder.h"

namespace {

using qlx::cli::BlockOutput;
using qlx::cli::CommandLine;
using qlx::cli::WriteAll;
using qlx::cli::WriteFailed;
using qlx::listing::LineFields;

constexpr std::string_view kVersion = "quellix-list (Quellix 2) " QLX_VERSION "\n";

// Writes `text` to stderr's message `out`, escaped when stderr is a terminal: a file name or an
// argument may hold escape sequences that a terminal would obey.
void AppendForStderr(std::string_view text, std::string& out) {
  if (isatty(STDERR_FILENO)) {
    qlx::cli::AppendTerminalSafe(text, out);
  } else {
    out.append(text);
  }
}

// Writes to stderr what went wrong with `path`. Standard output is written out first, so that
// the message stands after the lines that came before it when both go to one place.
void Complain(BlockOutput& listing, std::string_view path, std::string_view reason) {
  listing.Flush();
  std::string message = "quellix-list: ";
  AppendForStderr(path, message);
  message += ": ";
  message.append(reason);
  message += '\n';
  WriteAll(STDERR_FILENO, message);
}

std::string_view Reason(int error) {
  // "Not a directory" is the system's word; the program says folder throughout.
  if (error == ENOTDIR) return "Not a folder";
  return std::strerror(error);
}

// Each folder that the walk could not list gets one line on stderr, as find does; the listing
// goes on.
class FailureMessages final : public qlx::listing::FolderFailureSink {
 public:
  explicit FailureMessages(BlockOutput& listing) : listing_(listing) {}

  void FolderFailed(std::string_view path, int error) override {
    any_ = true;
    Complain(listing_, path, Reason(error));
  }

  bool any() const { return any_; }

 private:
  BlockOutput& listing_;
  bool any_ = false;
};

int UsageError(const CommandLine& request) {
  std::string message = "quellix-list: ";
  message.append(request.problem);
  if (request.problem_argument) {
    message.append(" '");
    AppendForStderr(*request.problem_argument, message);
    message.push_back('\'');
  }
  if (!request.problem_detail.empty()) {
    message.push_back(' ');
    message.append(request.problem_detail);
  }
  message.push_back('\n');
  message.append(qlx::cli::kUsage);
  WriteAll(STDERR_FILENO, message);
  return 2;
}

int Run(int argc, char** argv, BlockOutput& out) {
  const CommandLine request = qlx::cli::ReadCommandLine(argc, argv);
  if (request.help || request.version) {
    if (request.help) {
      out.Append(qlx::cli::kUsage);
      out.Append(qlx::cli::kHelpBody);
    } else {
      out.Append(kVersion);
    }
    out.Flush();
    return 0;
  }
  if (!request.problem.empty()) return UsageError(request);
  std::vector<const char*> folders = request.folders;
  if (folders.empty()) folders.push_back(".");

  qlx::listing::ListChoices choices = request.choices;
  if (request.filtered) choices.filter = &request.filter;
  // The path alone: the walk makes it as for the full path field, and nothing else.
  if (request.paths) choices.fields = LineFields{.full_path = true};
  qlx::listing::InitLocalOffset();
  qlx::cli::ListingOutput listing(out, {.line_end = request.null_ends ? '\0' : '\n',
                                        .terminal = isatty(STDOUT_FILENO) != 0,
                                        .paths = request.paths,
                                        .relative = request.relative,
                                        .classify = request.classify});
  FailureMessages failures(out);
  bool any_refused = false;
  for (const char* folder : folders) {
    // The argument is the file system's bytes, never converted; the walk opens the very folder
    // accepted here, its "." and ".." resolved on the text.
    const std::string_view folder_text = folder;
    if (folder_text.empty()) {
      any_refused = true;
      out.Flush();
      WriteAll(STDERR_FILENO, "quellix-list: empty FOLDER\n");
      continue;
    }
    qlx::listing::FolderRefusal refusal;
    const std::optional<std::string> located = qlx::listing::LocateFolder(folder_text, &refusal);
    if (!located) {
      any_refused = true;
      Complain(out, folder_text,
               refusal.working_folder_unknown ? "The working folder cannot be found"
                                              : Reason(refusal.error));
      continue;
    }
    listing.StartFolder(folder_text, *located);
    qlx::listing::ListFolder(*located, choices, listing, &failures);
  }
  out.Flush();
  if (any_refused) return 2;
  return failures.any() ? 1 : 0;
}

// Written without building a string: there may be no memory left to build one.
void Say(std::string_view text) { WriteAll(STDERR_FILENO, text); }

}  // namespace

int main(int argc, char** argv) {
  std::optional<BlockOutput> out;
  try {
    out.emplace(STDOUT_FILENO);
    if (!out->HasBlock()) {
      Say("quellix-list: out of memory\n");
      return 1;
    }
    return Run(argc, argv, *out);
  } catch (const WriteFailed& failure) {
    Say("quellix-list: standard output: ");
    Say(Reason(failure.error));
    Say("\n");
    return 1;
  } catch (const std::bad_alloc&) {
    // The lines made before memory ran out stand, as they do in the window.
    try {
      if (out) out->Flush();
    } catch (const WriteFailed&) {
    }
    Say("quellix-list: out of memory\n");
    return 1;
  }
}

// quellix-list: the listing engine on the command line. Writes exactly the text that the main
// window's memo would hold after List with the same choices, every line ended by a line feed,
// so that scripts and benchmarks see what the window shows.
//
// Files of cli/:
//   quellix_list.cc   the command line, the folder check, the messages, the exit status
//   output.h/.cc      block-buffered writing, waiting on a full non-blocking descriptor, SIGPIPE
//   terminal_text.h/.cc  names and paths made safe to show on a terminal
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "cli/output.h"
#include "cli/terminal_text.h"
#include "listing/folder_exists.h"
#include "listing/folder_path.h"
#include "listing/list_folder.h"
#include "listing/local_offset.h"

namespace {

using qlx::cli::BlockOutput;
using qlx::cli::WriteAll;
using qlx::cli::WriteFailed;
using qlx::listing::LineFields;
using qlx::listing::ShowMode;

constexpr std::string_view kUsage =
    "usage: quellix-list [-r0] [--show=files|folders|all|none] [--full-path] [--size] [--date]\n"
    "                    [--] FOLDER\n"
    "       quellix-list -h | --version\n";

// --help writes the usage above and then this.
constexpr std::string_view kHelpBody =
    "\n"
    "Lists the entries of FOLDER, one line per entry, exactly as the Quellix window lists them.\n"
    "\n"
    "A line is the entry's name (\"/\" appended for a folder), followed by one tab and a detail\n"
    "for each detail option given, always in the order full path, size, date. Hidden entries\n"
    "(a name starting with \".\" followed by something other than \".\"), devices, sockets,\n"
    "FIFOs and links that lead nowhere are left out; links to files and folders are followed.\n"
    "Entries come in the order the file system gives them; nothing is sorted.\n"
    "\n"
    "Names and paths go to a pipe or a file byte for byte: a tab or a line feed inside a name\n"
    "stays as it is. To a terminal, the bytes that a terminal would obey are written as escapes\n"
    "instead, as ls -b does: \\e, \\t, \\n, \\r, \\a, \\b, \\v, \\f, \\xHH for the other control\n"
    "characters (C0, DEL and C1, also a byte from 0x80 to 0x9f that is not part of a UTF-8\n"
    "character), and \\\\ for a backslash. The tabs between fields and the line ends stay.\n"
    "\n"
    "Options:\n"
    "  --show=files     list entries that are not folders (the default)\n"
    "  --show=folders   list folders only\n"
    "  --show=all       list files and folders\n"
    "  --show=none      list nothing (the folders are still walked)\n"
    "  -r, --recursive  after a folder's own lines, list each of its sub-folders in the order\n"
    "                   found, each one completely before the next; a link back to a folder\n"
    "                   being listed is shown but not walked again\n"
    "  --full-path      add the entry's absolute path (\".\" and \"..\" resolved on the text)\n"
    "  --size           add the size in bytes, \"-\" for a folder\n"
    "  --date           add the modification time as YYYY-MM-DD HH:MM, in local time: the\n"
    "                   local zone's offset from UTC at the moment quellix-list started is\n"
    "                   added to every date, whatever its season. The zone is the file that\n"
    "                   /etc/timezone names under /usr/share/zoneinfo (or under TZDIR when that\n"
    "                   is set), else /etc/localtime, else /usr/lib/zoneinfo/localtime; UTC\n"
    "                   when none can be read. TZ is not consulted.\n"
    "  -0, --null       end every line with a NUL byte instead of a line feed, so that names\n"
    "                   holding line feeds keep their entries apart. The fields inside a line\n"
    "                   are still separated by tabs, and a name or a full path may hold tabs\n"
    "                   of its own: take the size and the date from the end of the line\n"
    "  -h, --help       show this text and exit\n"
    "  --version        show the version and exit\n"
    "  --               end of options: the next argument is FOLDER even if it starts with \"-\"\n"
    "\n"
    "Problems are written to standard error as \"quellix-list: PATH: REASON\". As find does,\n"
    "each folder that the walk tried and could not open or read (no permission, removed\n"
    "before its turn, an I/O error) gets one such line, and the listing goes on without its\n"
    "lines; a link back to a folder being walked is no error.\n"
    "\n"
    "Exit status: 0 on success; 1 when a folder could not be read, the listing could not be\n"
    "written or memory ran out; 2 when FOLDER is empty or names no folder, or the command\n"
    "line is wrong. When the reader of the listing goes away, quellix-list ends quietly by\n"
    "SIGPIPE, as find does.\n";

constexpr std::string_view kVersion = "quellix-list (Quellix 2) " QLX_VERSION "\n";

// What the command line asks for.
struct Request {
  qlx::listing::ListChoices choices;
  bool null_ends = false;
  bool help = false;
  bool version = false;
  const char* folder = nullptr;
  int folders_given = 0;
  // The first thing wrong with the command line, with the argument it is about.
  std::string_view problem;
  std::string_view problem_argument;
};

// The memo, as a byte stream on stdout.
class ListingOutput final : public qlx::listing::LineSink {
 public:
  ListingOutput(BlockOutput& out, char line_end, bool terminal, LineFields fields)
      : out_(out), line_end_(line_end), terminal_(terminal), fields_(fields) {}

  void Append(std::string_view line) override {
    if (terminal_) {
      safe_line_.clear();
      qlx::cli::AppendTerminalSafeLine(line, fields_, safe_line_);
      out_.Append(safe_line_);
    } else {
      out_.Append(line);
    }
    out_.Append(line_end_);
  }

 private:
  BlockOutput& out_;
  char line_end_;
  bool terminal_;
  LineFields fields_;
  std::string safe_line_;
};

void Fail(Request& request, std::string_view problem, std::string_view argument) {
  if (request.problem.empty()) {
    request.problem = problem;
    request.problem_argument = argument;
  }
}

// Reads one option that is not a folder; `argument` starts with "-" and is not "--".
void ReadOption(std::string_view argument, Request& request) {
  if (!argument.starts_with("--")) {
    // Short options, which may share one "-": -r0 is -r -0.
    for (char letter : argument.substr(1)) {
      if (letter == 'r') {
        request.choices.scan_sub_folders = true;
      } else if (letter == '0') {
        request.null_ends = true;
      } else if (letter == 'h') {
        request.help = true;
      } else {
        Fail(request, "unknown option", argument);
      }
    }
  } else if (argument == "--show=files") {
    request.choices.show = ShowMode::kFiles;
  } else if (argument == "--show=folders") {
    request.choices.show = ShowMode::kFolders;
  } else if (argument == "--show=all") {
    request.choices.show = ShowMode::kFilesAndFolders;
  } else if (argument == "--show=none") {
    // What the window does with nothing selected in its Show box.
    request.choices.show = ShowMode::kNothing;
  } else if (argument == "--recursive") {
    request.choices.scan_sub_folders = true;
  } else if (argument == "--full-path") {
    request.choices.fields.full_path = true;
  } else if (argument == "--size") {
    request.choices.fields.size = true;
  } else if (argument == "--date") {
    request.choices.fields.date = true;
  } else if (argument == "--null") {
    request.null_ends = true;
  } else if (argument == "--help") {
    request.help = true;
  } else if (argument == "--version") {
    request.version = true;
  } else if (argument.starts_with("--show=")) {
    Fail(request, "unknown --show value", argument);
  } else {
    Fail(request, "unknown option", argument);
  }
}

Request ReadCommandLine(int argc, char** argv) {
  Request request;
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    // A lone "-" is an ordinary folder name here: there is no standard input to list.
    if (options_ended || argument.size() < 2 || argument.front() != '-') {
      if (request.folders_given++ == 0) request.folder = argv[i];
    } else if (argument == "--") {
      options_ended = true;
    } else {
      ReadOption(argument, request);
    }
  }
  if (request.folders_given == 0) Fail(request, "missing FOLDER", "");
  if (request.folders_given > 1) Fail(request, "more than one FOLDER given", "");
  if (request.folders_given == 1 && *request.folder == '\0') Fail(request, "empty FOLDER", "");
  return request;
}

// Writes to stderr what went wrong with `path`. Standard output is written out first, so that
// the message stands after the lines that came before it when both go to one place.
void Complain(BlockOutput* listing, std::string_view path, std::string_view reason) {
  if (listing != nullptr) listing->Flush();
  std::string message = "quellix-list: ";
  if (isatty(STDERR_FILENO)) {
    qlx::cli::AppendTerminalSafe(path, message);
  } else {
    message.append(path);
  }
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

// Why `folder`, which the folder check refused, cannot be listed: an errno value.
int FolderProblem(const char* folder) {
  // A relative text names nothing while the working folder is unknown (removed, or its path
  // cannot be read back), even though the kernel still finds "." through it.
  const std::optional<std::string> resolved = qlx::listing::ExpandPath(folder);
  if (!resolved) return ENOENT;
  struct stat status;
  if (stat(folder, &status) != 0) return errno;
  if (!S_ISDIR(status.st_mode)) return ENOTDIR;
  // The text names a folder, but with its ".." taken on the text it names something else.
  if (stat(resolved->c_str(), &status) != 0) return errno;
  return ENOTDIR;
}

// Each folder that the walk could not list gets one line on stderr, as find does; the listing
// goes on.
class FailureMessages final : public qlx::listing::FolderFailureSink {
 public:
  explicit FailureMessages(BlockOutput& listing) : listing_(listing) {}

  void FolderFailed(std::string_view path, int error) override {
    any_ = true;
    Complain(&listing_, path, Reason(error));
  }

  bool any() const { return any_; }

 private:
  BlockOutput& listing_;
  bool any_ = false;
};

int UsageError(const Request& request) {
  std::string message = "quellix-list: ";
  message.append(request.problem);
  if (!request.problem_argument.empty()) {
    message.append(" '");
    message.append(request.problem_argument);
    message.push_back('\'');
  }
  message.push_back('\n');
  message.append(kUsage);
  WriteAll(STDERR_FILENO, message);
  return 2;
}

int Run(int argc, char** argv, BlockOutput& out) {
  const Request request = ReadCommandLine(argc, argv);
  if (request.help || request.version) {
    if (request.help) {
      out.Append(kUsage);
      out.Append(kHelpBody);
    } else {
      out.Append(kVersion);
    }
    out.Flush();
    return 0;
  }
  if (!request.problem.empty()) return UsageError(request);

  // The argument is the file system's bytes, never converted; the walk opens the very folder
  // accepted here, its "." and ".." resolved on the text.
  const std::string_view folder_text = request.folder;
  const std::optional<std::string> located = qlx::listing::LocateFolder(folder_text);
  if (!located) {
    if (!qlx::listing::ExpandPath(folder_text)) {
      Complain(nullptr, folder_text, "The working folder cannot be found");
    } else {
      Complain(nullptr, folder_text, Reason(FolderProblem(request.folder)));
    }
    return 2;
  }

  qlx::listing::InitLocalOffset();
  ListingOutput listing(out, request.null_ends ? '\0' : '\n', isatty(STDOUT_FILENO) != 0,
                        request.choices.fields);
  FailureMessages failures(out);
  qlx::listing::ListFolder(*located, request.choices, listing, &failures);
  out.Flush();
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

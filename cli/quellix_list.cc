// quellix-list: the listing engine on the command line. Writes exactly the text that the main
// window's memo would hold after List with the same choices, every line ended by a line feed,
// so that scripts and benchmarks see what the window shows.
//
// Files of cli/:
//   quellix_list.cc   the command line, the folder checks, the messages, the exit status
//   output.h/.cc      block-buffered writing, waiting on a full non-blocking descriptor, SIGPIPE
//   terminal_text.h/.cc  names, paths and lines made safe to show on a terminal, field by field
#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/output.h"
#include "cli/terminal_text.h"
#include "listing/folder_exists.h"
#include "listing/list_folder.h"
#include "listing/listing_line.h"
#include "listing/local_offset.h"

namespace {

using qlx::cli::BlockOutput;
using qlx::cli::WriteAll;
using qlx::cli::WriteFailed;
using qlx::listing::LineFields;
using qlx::listing::ShowMode;

constexpr std::string_view kUsage =
    "usage: quellix-list [-r0P] [--show=files|folders|all|none] [--full-path] [--size] [--date]\n"
    "                    [--paths] [--max-depth=N] [--hidden] [--] [FOLDER...]\n"
    "       quellix-list -h | -V\n";

// --help writes the usage above and then this.
constexpr std::string_view kHelpBody =
    "\n"
    "Lists the entries of each FOLDER (\".\" when none is given), one line per entry, exactly as\n"
    "the Quellix window lists them. Several folders are listed one after the other in the order\n"
    "given, each one as if it were the only one.\n"
    "\n"
    "A line is the entry's name (\"/\" appended for a folder), followed by one tab and a detail\n"
    "for each detail option given, always in the order full path, size, date. Hidden entries\n"
    "(a name starting with \".\" followed by something other than \".\"), devices, sockets,\n"
    "FIFOs and links that lead nowhere are left out; links to files and folders are followed\n"
    "(--hidden and -P change that). Entries come in the order the file system gives them;\n"
    "nothing is sorted.\n"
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
    "  --max-depth=N    walk N levels deep, counted as find -maxdepth counts: 1 lists the\n"
    "                   folder's own entries, 2 adds those of its sub-folders, and so on;\n"
    "                   implies -r\n"
    "  --hidden         list hidden entries too, and walk hidden folders\n"
    "  -P, --no-follow  list each symbolic link as an entry of its own, with its own size and\n"
    "                   time, wherever it leads (also nowhere): never a folder, never walked.\n"
    "                   A FOLDER given as a link to a folder is still listed\n"
    "  --full-path      add the entry's absolute path (\".\" and \"..\" resolved on the text)\n"
    "  --size           add the size in bytes, \"-\" for a folder\n"
    "  --date           add the modification time as YYYY-MM-DD HH:MM, in local time: the\n"
    "                   local zone's offset from UTC at the moment quellix-list started is\n"
    "                   added to every date, whatever its season. The zone is the file that\n"
    "                   /etc/timezone names under /usr/share/zoneinfo (or under TZDIR when that\n"
    "                   is set), else /etc/localtime, else /usr/lib/zoneinfo/localtime; UTC\n"
    "                   when none can be read. TZ is not consulted.\n"
    "  --paths          write each entry's absolute path alone, as --full-path has it (a\n"
    "                   folder's without a trailing \"/\"), instead of the line; also for a\n"
    "                   relative FOLDER, so that each path names the very entry listed. Not with\n"
    "                   --full-path, --size or --date. With -0, for xargs -0\n"
    "  -0, --null       end every line with a NUL byte instead of a line feed, so that names\n"
    "                   holding line feeds keep their entries apart. The fields inside a line\n"
    "                   are still separated by tabs, and a name or a full path may hold tabs\n"
    "                   of its own: take the size and the date from the end of the line\n"
    "  -h, --help       show this text and exit\n"
    "  -V, --version    show the version and exit\n"
    "  --               end of options: the arguments after it are folders even if they start\n"
    "                   with \"-\"\n"
    "\n"
    "Options may stand before, between or after the folders. A value may follow its option\n"
    "as the next argument (--show all) or after \"=\" (--show=all); a long option may be\n"
    "shortened to any beginning that names it alone (--rec for --recursive).\n"
    "\n"
    "Problems are written to standard error as \"quellix-list: PATH: REASON\". As find does,\n"
    "each folder that the walk tried and could not open or read (no permission, removed\n"
    "before its turn, an I/O error) gets one such line, and the listing goes on without its\n"
    "lines; a link back to a folder being walked is no error. A FOLDER that is empty or names\n"
    "no folder gets one such line too, and the other folders are still listed.\n"
    "\n"
    "Exit status: 2 when the command line is wrong (nothing is listed), or when any FOLDER is\n"
    "empty or names no folder; otherwise 1 when a folder could not be read; otherwise 0. A\n"
    "listing that cannot be written, and exhausted memory, end the program with status 1.\n"
    "When the reader of the listing goes away, quellix-list ends quietly by SIGPIPE, as find\n"
    "does.\n";

constexpr std::string_view kVersion = "quellix-list (Quellix 2) " QLX_VERSION "\n";

// What the command line asks for.
struct Request {
  qlx::listing::ListChoices choices;
  bool null_ends = false;
  bool paths = false;
  bool max_depth_given = false;
  bool help = false;
  bool version = false;
  std::vector<const char*> folders;
  // The first thing wrong with the command line, with the argument it is about and what more
  // there is to say.
  std::string problem;
  std::optional<std::string> problem_argument;
  std::string problem_detail;
};

// Writes `text` to stderr's message `out`, escaped when stderr is a terminal: a file name or an
// argument may hold escape sequences that a terminal would obey.
void AppendForStderr(std::string_view text, std::string& out) {
  if (isatty(STDERR_FILENO)) {
    qlx::cli::AppendTerminalSafe(text, out);
  } else {
    out.append(text);
  }
}

// The memo, as a byte stream on stdout. To a terminal, each field is escaped on its own.
class ListingOutput final : public qlx::listing::LineSink {
 public:
  ListingOutput(BlockOutput& out, char line_end, bool terminal, bool paths)
      : out_(out), line_end_(line_end), terminal_(terminal), paths_(paths) {}

  void Append(const qlx::listing::LineParts& parts) override {
    if (paths_) {
      if (terminal_) {
        line_.clear();
        qlx::cli::AppendTerminalSafe(parts.full_path, line_);
        out_.Append(line_);
      } else {
        out_.Append(parts.full_path);
      }
    } else if (terminal_) {
      out_.Append(safe_lines_.Line(parts));
    } else {
      qlx::listing::BuildListingLine(line_, parts);
      out_.Append(line_);
    }
    out_.Append(line_end_);
  }

 private:
  BlockOutput& out_;
  char line_end_;
  bool terminal_;
  bool paths_;
  // Kept from line to line, so that a listing makes no allocation once it has grown.
  std::string line_;
  qlx::cli::TerminalSafeLines safe_lines_;
};

void Fail(Request& request, std::string_view problem,
          std::optional<std::string_view> argument = std::nullopt, std::string_view detail = "") {
  if (request.problem.empty()) {
    request.problem = problem;
    if (argument) request.problem_argument.emplace(*argument);
    request.problem_detail = detail;
  }
}

// getopt_long's answers for the long options; above every byte, so that they never stand for a
// short option, and so that an error about a long option (optopt) tells which one it was.
enum LongOption : int {
  kShowOption = 256,
  kRecursiveOption,
  kFullPathOption,
  kSizeOption,
  kDateOption,
  kPathsOption,
  kNullOption,
  kHelpOption,
  kVersionOption,
  kMaxDepthOption,
  kHiddenOption,
  kNoFollowOption,
};

constexpr option kLongOptions[] = {
    {"show", required_argument, nullptr, kShowOption},
    {"recursive", no_argument, nullptr, kRecursiveOption},
    {"full-path", no_argument, nullptr, kFullPathOption},
    {"size", no_argument, nullptr, kSizeOption},
    {"date", no_argument, nullptr, kDateOption},
    {"paths", no_argument, nullptr, kPathsOption},
    {"null", no_argument, nullptr, kNullOption},
    {"help", no_argument, nullptr, kHelpOption},
    {"version", no_argument, nullptr, kVersionOption},
    {"max-depth", required_argument, nullptr, kMaxDepthOption},
    {"hidden", no_argument, nullptr, kHiddenOption},
    {"no-follow", no_argument, nullptr, kNoFollowOption},
    {nullptr, 0, nullptr, 0},
};

// "-" first: every argument that is no option comes back in its place, as the argument of
// option 1, whatever POSIXLY_CORRECT says, so that options may follow the folders. ":" next:
// a missing value is told apart from an unknown option.
constexpr char kShortOptions[] = "-:r0hVP";

void ReadShow(std::string_view value, Request& request) {
  if (value == "files") {
    request.choices.show = ShowMode::kFiles;
  } else if (value == "folders") {
    request.choices.show = ShowMode::kFolders;
  } else if (value == "all") {
    request.choices.show = ShowMode::kFilesAndFolders;
  } else if (value == "none") {
    // What the window does with nothing selected in its Show box.
    request.choices.show = ShowMode::kNothing;
  } else {
    Fail(request, "unknown --show value", value);
  }
}

// --max-depth's value: decimal digits only, 1 or more. A value too large to count is no limit
// in practice, and is taken as the largest count.
void ReadMaxDepth(std::string_view value, Request& request) {
  std::size_t depth = 0;
  for (const char digit : value) {
    if (digit < '0' || digit > '9') {
      depth = 0;
      break;
    }
    const auto add = static_cast<std::size_t>(digit - '0');
    depth = depth > (SIZE_MAX - add) / 10 ? SIZE_MAX : depth * 10 + add;
  }
  if (depth == 0) {
    Fail(request, "invalid --max-depth value", value, "(a whole number, 1 or more)");
    return;
  }
  request.choices.max_depth = depth;
  request.max_depth_given = true;
}

// The long options whose names start with the text of the long option `argument` ("--name" or
// "--name=value"), each as "--name", separated by ", ".
std::string LongOptionsStartingWith(std::string_view argument) {
  std::string_view name = argument.substr(2);
  name = name.substr(0, name.find('='));
  std::string names;
  for (const option& candidate : kLongOptions) {
    if (candidate.name == nullptr) break;
    if (!std::string_view(candidate.name).starts_with(name)) continue;
    if (!names.empty()) names += ", ";
    names += "--";
    names += candidate.name;
  }
  return names;
}

// Tells what getopt_long refused: `answer` is '?' or ':', `element` the argument it was in.
void ReadRefusal(int answer, std::string_view element, Request& request) {
  if (optopt > 0 && optopt < 256) {
    // A short option, which may share one "-" with others: named alone.
    const std::string letter = {'-', static_cast<char>(optopt)};
    Fail(request, answer == ':' ? "missing value for option" : "unknown option", letter);
  } else if (optopt != 0) {
    // A long option that it knows: its value is missing, or it takes none.
    Fail(request, answer == ':' ? "missing value for option" : "no value allowed for option",
         element);
  } else if (const std::string names = LongOptionsStartingWith(element); !names.empty()) {
    Fail(request, "ambiguous option", element, "(" + names + ")");
  } else {
    Fail(request, "unknown option", element);
  }
}

Request ReadCommandLine(int argc, char** argv) {
  Request request;
  // Every message is our own, with its argument made safe for a terminal.
  opterr = 0;
  optind = 1;
  for (;;) {
    optopt = 0;
    const int answer = getopt_long(argc, argv, kShortOptions, kLongOptions, nullptr);
    if (answer == -1) break;
    switch (answer) {
      case 1:
        // A lone "-" is an ordinary folder name here: there is no standard input to list.
        request.folders.push_back(optarg);
        break;
      case kShowOption:
        ReadShow(optarg, request);
        break;
      case 'r':
      case kRecursiveOption:
        request.choices.scan_sub_folders = true;
        break;
      case kFullPathOption:
        request.choices.fields.full_path = true;
        break;
      case kSizeOption:
        request.choices.fields.size = true;
        break;
      case kDateOption:
        request.choices.fields.date = true;
        break;
      case kPathsOption:
        request.paths = true;
        break;
      case '0':
      case kNullOption:
        request.null_ends = true;
        break;
      case 'h':
      case kHelpOption:
        request.help = true;
        break;
      case 'V':
      case kVersionOption:
        request.version = true;
        break;
      case kMaxDepthOption:
        ReadMaxDepth(optarg, request);
        break;
      case kHiddenOption:
        request.choices.hidden_entries = true;
        break;
      case 'P':
      case kNoFollowOption:
        request.choices.follow_links = false;
        break;
      default:
        ReadRefusal(answer, argv[optind - 1], request);
        break;
    }
  }
  // After "--", every argument is a folder.
  for (int i = optind; i < argc; ++i) request.folders.push_back(argv[i]);
  // A depth means levels below the folder.
  if (request.max_depth_given) request.choices.scan_sub_folders = true;
  const LineFields& fields = request.choices.fields;
  if (request.paths && (fields.full_path || fields.size || fields.date)) {
    Fail(request, "--paths does not go with --full-path, --size or --date");
  }
  return request;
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

int UsageError(const Request& request) {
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
  message.append(kUsage);
  WriteAll(STDERR_FILENO, message);
  return 2;
}

int Run(int argc, char** argv, BlockOutput& out) {
  Request request = ReadCommandLine(argc, argv);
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
  if (request.folders.empty()) request.folders.push_back(".");

  qlx::listing::ListChoices choices = request.choices;
  // The path alone: the walk makes it as for the full path field, and nothing else.
  if (request.paths) choices.fields = LineFields{.full_path = true};
  qlx::listing::InitLocalOffset();
  ListingOutput listing(out, request.null_ends ? '\0' : '\n', isatty(STDOUT_FILENO) != 0,
                        request.paths);
  FailureMessages failures(out);
  bool any_refused = false;
  for (const char* folder : request.folders) {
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

/*
 * Turns the program's arguments into one CommandLine and holds the usage and help texts.
 * ReadCommandLine works in two stages: a getopt_long loop sets flags, collects folders and notes
 * the filter texts, and only then are the patterns compiled and the options checked against one
 * another. The Read functions each check one kind of value and either store it or report through
 * Fail, which keeps the first problem found. Nothing is printed and no error is returned
 * separately, so a caller has to look at `problem`, `help` and `version` before it uses the rest.
 * getopt_long's global variables (optind, optopt, optarg, opterr) are the shared state, so two
 * calls must not run at the same time.
 */
#include "cli/command_line.h"

#include <getopt.h>

#include <cstddef>
#include <cstdint>
#include <utility>

#include "listing/name_pattern.h"

namespace qlx::cli {

// The header's extern declaration, seen first, gives this const external linkage; without it a
// namespace-level const would stay local to this source and other users of the name would not
// link. The same holds for kHelpBody.
const std::string_view kUsage =
    "usage: quellix-list [-r0PHpiF] [--show=files|folders|all|none] [--full-path] [--size]\n"
    "                    [--date] [--paths] [--relative] [-d N] [-g PATTERN] [-e EXT]\n"
    "                    [-E PATTERN] [--sort=name|size|date|none] [--reverse] [--]\n"
    "                    [FOLDER...]\n"
    "       quellix-list -h | -V\n";

// Written by hand and checked by nothing: a change to kLongOptions, kShortOptions or an accepted
// value has to be repeated here and in kUsage. The leading line feed leaves a blank line after the
// usage text that precedes it.
const std::string_view kHelpBody =
    "\n"
    "Lists the entries of each FOLDER (\".\" when none is given), one line per entry, exactly as\n"
    "the Quellix window lists them as long as no filter (-g, -e, -E) and no --sort or --reverse\n"
    "is given: those are the command line's own. Several folders are listed one after the other\n"
    "in the order given, each one as if it were the only one.\n"
    "\n"
    "A line is the entry's name (\"/\" appended for a folder), followed by one tab and a detail\n"
    "for each detail option given, always in the order full path, size, date. Hidden entries\n"
    "(a name starting with \".\" followed by something other than \".\"), devices, sockets,\n"
    "FIFOs and links that lead nowhere are left out; links to files and folders are followed\n"
    "(--hidden and -P change that). Entries come in the order the file system gives them;\n"
    "nothing is sorted unless --sort says so.\n"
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
    "  -d, --max-depth=N  walk N levels deep, counted as find -maxdepth counts: 1 lists the\n"
    "                   folder's own entries, 2 adds those of its sub-folders, and so on;\n"
    "                   implies -r\n"
    "  -H, --hidden     list hidden entries too, and walk hidden folders\n"
    "  -P, --no-follow  list each symbolic link as an entry of its own, with its own size and\n"
    "                   time, wherever it leads (also nowhere): never a folder, never walked.\n"
    "                   A FOLDER given as a link to a folder is still listed\n"
    "  -F, --classify   with -P, write \"@\" after the name of each link, as ls -F does (in the\n"
    "                   name field only, never in a path)\n"
    "  -g, --glob=PATTERN  list only the entries whose name matches PATTERN, as find -name\n"
    "                   matches it: \"*\" any text (a leading \".\" too), \"?\" one character,\n"
    "                   \"[abc]\", \"[a-z]\", \"[!abc]\" one character among (or not among)\n"
    "                   those, \"\\\" before a character to take it as it is. Characters are\n"
    "                   read as UTF-8; a byte that is not part of one matches only itself (or\n"
    "                   \"*\"). Classes such as \"[:digit:]\" are not read. Folders are still\n"
    "                   walked whether or not they match. May be given more than once: a name\n"
    "                   that matches any of the patterns is listed\n"
    "  -e, --extension=EXT  list only the entries whose name ends in \".\" and EXT, case\n"
    "                   ignored, with something before that \".\" (as fd -e does; a leading\n"
    "                   \".\" of EXT is dropped). May be given more than once\n"
    "  -E, --exclude=PATTERN  leave out the entries whose name matches PATTERN (read as for\n"
    "                   --glob), and do not walk such folders. May be given more than once.\n"
    "                   An entry is listed when --show keeps it and it passes each kind of\n"
    "                   filter given, by any one pattern of that kind\n"
    "  -i, --ignore-case  match every --glob and --exclude pattern ignoring case, by Unicode\n"
    "                   simple case folding, whatever the locale\n"
    "  --sort=name      sort each folder's own lines by the bytes of their names, as\n"
    "                   LC_ALL=C sort does; its sub-folders are walked in the same order\n"
    "  --sort=size      largest first, folders after the other entries; ties by name\n"
    "  --sort=date      newest first; ties by name\n"
    "  --sort=none      the order the file system gives (the default)\n"
    "  --reverse        reverse each folder's whole order, folders and ties included\n"
    "  --full-path      add the entry's absolute path (\".\" and \"..\" resolved on the text)\n"
    "  --size           add the size in bytes, \"-\" for a folder\n"
    "  --date           add the modification time as YYYY-MM-DD HH:MM, in local time: the\n"
    "                   local zone's offset from UTC at the moment quellix-list started is\n"
    "                   added to every date, whatever its season. The zone is the file that\n"
    "                   /etc/timezone names under /usr/share/zoneinfo (or under TZDIR when that\n"
    "                   is set), else /etc/localtime, else /usr/lib/zoneinfo/localtime; UTC\n"
    "                   when none can be read. TZ is not consulted.\n"
    "  -p, --paths      write each entry's absolute path alone, as --full-path has it (a\n"
    "                   folder's without a trailing \"/\"), instead of the line; also for a\n"
    "                   relative FOLDER, so that each path names the very entry listed. Not with\n"
    "                   --full-path, --size or --date. With -0, for xargs -0\n"
    "  --relative       with --paths or --full-path: each path is the FOLDER as given (\".\"\n"
    "                   and \"..\" kept as typed) joined to the entry's path below it, as find\n"
    "                   prints it: \"docs\" gives docs/a.txt, and so does \"docs/\"\n"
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

namespace {

using listing::NamePattern;
using listing::ShowMode;
using listing::SortKey;

// Records a problem without stopping the reading. The texts are copied into strings of `line`, so
// callers may pass temporaries such as a concatenated message.
void Fail(CommandLine& line, std::string_view problem,
          std::optional<std::string_view> argument = std::nullopt, std::string_view detail = "") {
  // An empty `problem` means that nothing is wrong yet, so the first report wins and a later one
  // changes none of the three fields. For the same reason no caller may pass an empty `problem`.
  if (line.problem.empty()) {
    line.problem = problem;
    // Left unset when there is no argument to name, which differs from an argument that is empty:
    // `--show=` stores "" here, while a clash between options stores nothing.
    if (argument) line.problem_argument.emplace(*argument);
    line.problem_detail = detail;
  }
}

// getopt_long's answers for the long options that have no short form; above every byte, so that
// they never stand for a short option, and so that an error about a long option (optopt) tells
// which one it was.
enum LongOption : int {
  // The rest count up from here, to 275 for kClassifyOption. ReadRefusal takes an optopt from 1 to
  // 255 for a short option's letter, so no value in this list may drop below 256.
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
  kGlobOption,
  kExtensionOption,
  kExcludeOption,
  kIgnoreCaseOption,
  kRelativeOption,
  kSortOption,
  kReverseOption,
  kClassifyOption,
};

// With a null third member getopt_long returns the fourth, which the switch in ReadCommandLine
// must handle: an entry without a case would land in the default branch and be reported as
// refused. The all-null entry ends the table both for getopt_long and for LongOptionsStartingWith.
// The order of entries is the order in which an ambiguous option's candidates are named.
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
    {"glob", required_argument, nullptr, kGlobOption},
    {"extension", required_argument, nullptr, kExtensionOption},
    {"exclude", required_argument, nullptr, kExcludeOption},
    {"ignore-case", no_argument, nullptr, kIgnoreCaseOption},
    {"relative", no_argument, nullptr, kRelativeOption},
    {"sort", required_argument, nullptr, kSortOption},
    {"reverse", no_argument, nullptr, kReverseOption},
    {"classify", no_argument, nullptr, kClassifyOption},
    {nullptr, 0, nullptr, 0},
};

// "-" first: every argument that is no option comes back in its place, as the argument of
// option 1, whatever POSIXLY_CORRECT says, so that options may follow the folders. ":" next:
// a missing value is told apart from an unknown option.
constexpr char kShortOptions[] = "-:r0hVPFHpid:g:e:E:";

// The value must match exactly, case included. When --show is repeated the last known value
// stands; an unknown or empty one leaves the choice as it was and is reported.
void ReadShow(std::string_view value, CommandLine& line) {
  if (value == "files") {
    line.choices.show = ShowMode::kFiles;
  } else if (value == "folders") {
    line.choices.show = ShowMode::kFolders;
  } else if (value == "all") {
    line.choices.show = ShowMode::kFilesAndFolders;
  } else if (value == "none") {
    // What the window does with nothing selected in its Show box.
    line.choices.show = ShowMode::kNothing;
  } else {
    Fail(line, "unknown --show value", value);
  }
}

// Works as ReadShow does, with the last known value standing, but a refusal also lists the
// accepted words.
void ReadSort(std::string_view value, CommandLine& line) {
  if (value == "name") {
    line.choices.sort = SortKey::kName;
  } else if (value == "size") {
    line.choices.sort = SortKey::kSize;
  } else if (value == "date") {
    line.choices.sort = SortKey::kDate;
  } else if (value == "none") {
    line.choices.sort = SortKey::kNone;
  } else {
    Fail(line, "unknown --sort value", value, "(name, size, date or none)");
  }
}

// --max-depth's value: decimal digits only, 1 or more. A value too large to count is no limit
// in practice, and is taken as the largest count.
void ReadMaxDepth(std::string_view value, CommandLine& line, bool& given) {
  // Zero doubles as the mark of a refused value, so one test after the loop catches an empty text,
  // "0", "000" and anything with a character that is no digit. Leading zeros do no harm: "007"
  // gives 7.
  std::size_t depth = 0;
  for (const char digit : value) {
    if (digit < '0' || digit > '9') {
      // Throws away what was read so far; otherwise "12x" would pass as 12. A sign or a space is
      // refused in the same way.
      depth = 0;
      break;
    }
    const auto add = static_cast<std::size_t>(digit - '0');
    // The test comes before the multiplication, because unsigned arithmetic would wrap silently.
    // With a 64-bit size_t and depth at 1844674407370955161, a next digit 5 still fits and gives
    // exactly SIZE_MAX, while a 6 exceeds the bound and is capped. Once capped, the value stays at
    // SIZE_MAX for every further digit, yet the loop runs on, so a letter behind a huge number is
    // still refused.
    depth = depth > (SIZE_MAX - add) / 10 ? SIZE_MAX : depth * 10 + add;
  }
  if (depth == 0) {
    Fail(line, "invalid --max-depth value", value, "(a whole number, 1 or more)");
    return;
  }
  // Reached only with a valid depth, so `given` stays false when every value was refused, and a
  // later valid -d replaces an earlier one.
  line.choices.max_depth = depth;
  given = true;
}

// The long options whose names start with the text of the long option `argument` ("--name" or
// "--name=value"), each as "--name", separated by ", ".
std::string LongOptionsStartingWith(std::string_view argument) {
  // `argument` must have at least its two dashes: substr throws std::out_of_range when the text is
  // shorter than the offset.
  std::string_view name = argument.substr(2);
  // Without "=", find gives npos and the whole text is kept. "--s=all" is cut to "s", which yields
  // "--show, --size, --sort".
  name = name.substr(0, name.find('='));
  std::string names;
  for (const option& candidate : kLongOptions) {
    // Has to come before the string_view below is built, since constructing one from a null
    // pointer is undefined.
    if (candidate.name == nullptr) break;
    if (!std::string_view(candidate.name).starts_with(name)) continue;
    if (!names.empty()) names += ", ";
    names += "--";
    names += candidate.name;
  }
  return names;
}

// Tells what getopt_long refused: `answer` is '?' or ':', `element` the argument it was in.
void ReadRefusal(int answer, std::string_view element, CommandLine& line) {
  // The caller zeroes optopt before each getopt_long call, and the long options' values start at
  // 256, so this range can only be a short option's letter.
  if (optopt > 0 && optopt < 256) {
    // A short option, which may share one "-" with others: named alone.
    const std::string letter = {'-', static_cast<char>(optopt)};
    // In "-rx" only the x is unknown, and the message names "-x", not the whole group. A "-d" that
    // ends the command line arrives as ':' and is reported as missing its value.
    Fail(line, answer == ':' ? "missing value for option" : "unknown option", letter);
  } else if (optopt != 0) {
    // A long option that it knows: its value is missing, or it takes none.
    Fail(line, answer == ':' ? "missing value for option" : "no value allowed for option", element);
  } else if (const std::string names = LongOptionsStartingWith(element); !names.empty()) {
    // optopt is 0 both for an unknown long option and for an ambiguous one; finding candidates
    // tells them apart. "--re" gets the detail "(--recursive, --relative, --reverse)".
    Fail(line, "ambiguous option", element, "(" + names + ")");
  } else {
    // No long option begins with this text. The element is shown as typed, with any "=value" it
    // carries.
    Fail(line, "unknown option", element);
  }
}

// The texts of the name filters, compiled once the whole line is read: --ignore-case applies to
// the patterns given before it too.
struct FilterTexts {
  // These views point into argv's strings and are not copies. They are used up before
  // ReadCommandLine returns.
  std::vector<std::string_view> globs;
  std::vector<std::string_view> extensions;
  std::vector<std::string_view> excludes;
  // Handed to the compilation of globs and excludes only; extensions are built without it.
  bool ignore_case = false;
};

// An empty pattern or extension matches nothing a user could mean: refused as it is read.
void ReadFilterText(std::string_view option_name, std::string_view value,
                    std::vector<std::string_view>& texts, CommandLine& line) {
  const bool extension = option_name == "--extension";
  // A lone "." is refused for an extension because dropping its leading dot would leave nothing.
  // For --glob and --exclude it is an ordinary pattern and is kept.
  if (value.empty() || (extension && value == ".")) {
    const std::string problem = "invalid " + std::string(option_name) + " value";
    Fail(line, problem, value,
         extension ? "(a name ending such as txt)" : "(a pattern, not empty)");
    return;
  }
  // Repeated options add up here, in the order given, unlike --show, --sort and --max-depth, where
  // the last valid value replaces the others.
  texts.push_back(value);
}

// Compiles `texts` into `patterns`, or says which one was refused.
void CompilePatterns(std::string_view option_name, const std::vector<std::string_view>& texts,
                     bool ignore_case, std::vector<NamePattern>& patterns, CommandLine& line) {
  // An empty list leaves `patterns` empty, which is how a kind of filter that was not given stays
  // out of `filtered`.
  for (const std::string_view text : texts) {
    // Read only when Compile gives no pattern; it then picks which of the two explanations is
    // shown.
    NamePattern::Problem problem{};
    std::optional<NamePattern> pattern = NamePattern::Compile(text, ignore_case, &problem);
    if (!pattern) {
      Fail(line, "invalid " + std::string(option_name) + " value", text,
           problem == NamePattern::Problem::kEndsInEscape
               ? "(a \\ at the end makes nothing ordinary)"
               : "([:class:], [.symbol.] and [=class=] are not read)");
      // Stops at the first refused text. Patterns compiled before it stay in `patterns`, so the
      // filter may be incomplete whenever `problem` is set.
      return;
    }
    patterns.push_back(std::move(*pattern));
  }
}

}  // namespace

// Reading goes on after a refusal, so "--bogus -h" comes back with both `problem` and `help` set,
// and the caller can let the help win wherever it stands on the line.
CommandLine ReadCommandLine(int argc, char* const* argv) {
  CommandLine line;
  FilterTexts filters;
  // Kept apart from the depth itself so that giving -d can switch on the walk into sub-folders
  // after the loop, even without -r.
  bool max_depth_given = false;
  // Every message is our own, with its argument made safe for a terminal. optind 0 makes
  // getopt_long start afresh, also in the middle of a group of short options left by an earlier
  // call.
  opterr = 0;
  optind = 0;
  for (;;) {
    // Cleared so that ReadRefusal sees only what this call reports, never a letter left from an
    // earlier refusal.
    optopt = 0;
    // The last argument would receive the index of the matched long option; it is not needed,
    // since each entry's value already identifies it.
    const int answer = getopt_long(argc, argv, kShortOptions, kLongOptions, nullptr);
    // Comes at the end of the arguments or right after "--"; optind then stands at the first
    // argument not yet read.
    if (answer == -1) break;
    switch (answer) {
      case 1:
        // A lone "-" is an ordinary folder name here: there is no standard input to list.
        line.folders.push_back(optarg);
        break;
      case kShowOption:
        // optarg is not null here, because the option is declared with a required value: a missing
        // one is answered with ':' and goes to the default branch. "--show=" does arrive, as an
        // empty text. The same holds for the other options that take a value.
        ReadShow(optarg, line);
        break;
      case 'r':
      case kRecursiveOption:
        line.choices.scan_sub_folders = true;
        break;
      case kFullPathOption:
        line.choices.fields.full_path = true;
        break;
      case kSizeOption:
        line.choices.fields.size = true;
        break;
      case kDateOption:
        line.choices.fields.date = true;
        break;
      case 'p':
      case kPathsOption:
        line.paths = true;
        break;
      case '0':
      case kNullOption:
        line.null_ends = true;
        break;
      case 'h':
      case kHelpOption:
        line.help = true;
        break;
      case 'V':
      case kVersionOption:
        line.version = true;
        break;
      case 'd':
      case kMaxDepthOption:
        ReadMaxDepth(optarg, line, max_depth_given);
        break;
      case 'H':
      case kHiddenOption:
        line.choices.hidden_entries = true;
        break;
      case 'P':
      case kNoFollowOption:
        line.choices.follow_links = false;
        break;
      case 'F':
      case kClassifyOption:
        line.classify = true;
        break;
      case 'g':
      case kGlobOption:
        ReadFilterText("--glob", optarg, filters.globs, line);
        break;
      case 'e':
      case kExtensionOption:
        ReadFilterText("--extension", optarg, filters.extensions, line);
        break;
      case 'E':
      case kExcludeOption:
        ReadFilterText("--exclude", optarg, filters.excludes, line);
        break;
      case 'i':
      case kIgnoreCaseOption:
        filters.ignore_case = true;
        break;
      case kRelativeOption:
        line.relative = true;
        break;
      case kSortOption:
        ReadSort(optarg, line);
        break;
      case kReverseOption:
        // Set, not toggled: giving --reverse twice is the same as giving it once.
        line.choices.reverse = true;
        break;
      default:
        // For a long option getopt_long has already moved optind past the refused argument, so the
        // element before it is the one to name; a trailing "--glob" without a value leaves optind
        // at argc and is found at argc - 1. Inside a group of short options optind may not have
        // moved yet, so the element can be the argument before the group; for those ReadRefusal
        // goes by optopt instead.
        ReadRefusal(answer, argv[optind - 1], line);
        break;
    }
  }
  // After "--", every argument is a folder.
  for (int i = optind; i < argc; ++i) line.folders.push_back(argv[i]);
  // A depth means levels below the folder.
  if (max_depth_given) line.choices.scan_sub_folders = true;
  // Globs come before excludes, so when both hold a refused pattern the glob is the one reported,
  // whichever was typed first. Any problem from the loop above outranks both.
  CompilePatterns("--glob", filters.globs, filters.ignore_case, line.filter.globs, line);
  CompilePatterns("--exclude", filters.excludes, filters.ignore_case, line.filter.excludes, line);
  // No ignore_case is passed: the help text promises that extensions ignore case with or without
  // -i.
  for (const std::string_view text : filters.extensions) {
    // Never refused here: the empty ones were refused as they were read.
    if (std::optional<NamePattern> pattern = listing::ExtensionPattern(text)) {
      line.filter.extensions.push_back(std::move(*pattern));
    }
  }
  // Tells the caller whether to point `choices.filter` at `filter`. That is left to the caller
  // because a pointer to a member set here would not follow the struct if it were copied or moved
  // afterwards.
  line.filtered = !line.filter.globs.empty() || !line.filter.extensions.empty() ||
                  !line.filter.excludes.empty();
  const listing::LineFields& fields = line.choices.fields;
  // Checked only after the whole line is read, so "--size --paths" and "--paths --size" are
  // refused alike.
  if (line.paths && (fields.full_path || fields.size || fields.date)) {
    Fail(line, "--paths does not go with --full-path, --size or --date");
  }
  // Either option that writes a path is enough. With "--relative --paths --size" this test passes
  // and only the clash above is reported.
  if (line.relative && !line.paths && !fields.full_path) {
    Fail(line, "--relative goes only with --paths or --full-path");
  }
  // Returned even when something was refused; the fields then hold whatever was read, and only an
  // empty `problem` makes them fit for a listing.
  return line;
}

}  // namespace qlx::cli

/*
 * Feeds lists of words to ReadCommandLine as if they were a program's arguments and checks the
 * CommandLine that comes back. Two tables carry most of the cases: one of accepted words, each
 * with a condition on the result, and one of refused words, each with the exact parts of the
 * message. The last test reads several times in a row, because the parser underneath keeps state
 * for the whole process.
 */
#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qlx::cli {
namespace {

using listing::ShowMode;
using listing::SortKey;

// Builds what main would get: Read({"-d", "3"}) passes a count of 3 and the pointers to
// "quellix-list", "-d", "3" and a closing null, which the count leaves out. The name goes in
// before the pointers are taken, as inserting moves the strings and would leave earlier pointers
// invalid.
CommandLine Read(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "quellix-list");
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  return ReadCommandLine(static_cast<int>(arguments.size()), argv.data());
}

// Copies the folders into strings, so that they compare by their text with the expected lists.
std::vector<std::string> Folders(const CommandLine& line) {
  return std::vector<std::string>(line.folders.begin(), line.folders.end());
}

// Each option, short and long, sets what it names and nothing else that the row checks.
TEST(CommandLine, OptionsSetWhatTheyName) {
  struct Case {
    std::vector<std::string> arguments;
    std::function<bool(const CommandLine&)> holds;
  };
  // A long option may be cut short while it stays unique: --rev and --rel are enough, though --re
  // is not. When --sort comes twice, the later one holds. A depth also turns on scan_sub_folders
  // without -r. An extension may be given with its dot and in either case, so ".TXT" selects
  // "a.txt", but not a file named just ".txt". Its characters are ordinary ones: "t*" selects
  // "a.t*" and not "a.tx".
  const Case cases[] = {
      {{"-d", "3"},
       [](const CommandLine& l) { return l.choices.max_depth == 3 && l.choices.scan_sub_folders; }},
      {{"-d2"}, [](const CommandLine& l) { return l.choices.max_depth == 2; }},
      {{"--max-depth=4"}, [](const CommandLine& l) { return l.choices.max_depth == 4; }},
      {{"-H"}, [](const CommandLine& l) { return l.choices.hidden_entries; }},
      {{"--hidden"}, [](const CommandLine& l) { return l.choices.hidden_entries; }},
      {{"-p"}, [](const CommandLine& l) { return l.paths; }},
      {{"--paths"}, [](const CommandLine& l) { return l.paths; }},
      {{"-P"}, [](const CommandLine& l) { return !l.choices.follow_links; }},
      {{"-F"}, [](const CommandLine& l) { return l.classify; }},
      {{"--classify"}, [](const CommandLine& l) { return l.classify; }},
      {{"-rHpP0"},
       [](const CommandLine& l) {
         // Five options in one word, each taking effect. -P is the one that switches something
         // off, so follow_links is checked for false.
         return l.choices.scan_sub_folders && l.choices.hidden_entries && l.paths &&
                !l.choices.follow_links && l.null_ends;
       }},
      {{"--sort=name"}, [](const CommandLine& l) { return l.choices.sort == SortKey::kName; }},
      {{"--sort", "size"}, [](const CommandLine& l) { return l.choices.sort == SortKey::kSize; }},
      {{"--sort=date"}, [](const CommandLine& l) { return l.choices.sort == SortKey::kDate; }},
      {{"--sort=date", "--sort=none"},
       [](const CommandLine& l) { return l.choices.sort == SortKey::kNone; }},
      {{"--rev"}, [](const CommandLine& l) { return l.choices.reverse; }},
      {{"--paths", "--relative"}, [](const CommandLine& l) { return l.relative; }},
      {{"--full-path", "--rel"}, [](const CommandLine& l) { return l.relative; }},
      {{},
       [](const CommandLine& l) {
         // With no arguments at all nothing is filtered, and choices.filter is null rather than
         // pointing to an empty filter.
         return !l.filtered && l.choices.sort == SortKey::kNone && !l.choices.reverse &&
                !l.relative && !l.classify && l.choices.filter == nullptr;
       }},
      {{"-g", "*.c", "--glob=*.h", "-e", "txt", "-E", "build", "--exclude", ".git"},
       [](const CommandLine& l) {
         // The short and long spellings add to the same list: -g and --glob give two globs, -E and
         // --exclude two excludes, -e one extension.
         return l.filtered && l.filter.globs.size() == 2 && l.filter.extensions.size() == 1 &&
                l.filter.excludes.size() == 2;
       }},
      {{"-g", "*.C"}, [](const CommandLine& l) { return !l.filter.Selects("a.c"); }},
      // --ignore-case applies to the patterns given before it too.
      {{"-g", "*.C", "-i"}, [](const CommandLine& l) { return l.filter.Selects("a.c"); }},
      {{"-E", "BUILD", "--ignore-case"},
       [](const CommandLine& l) { return l.filter.Excludes("build"); }},
      {{"-e", ".TXT"},
       [](const CommandLine& l) { return l.filter.Selects("a.txt") && !l.filter.Selects(".txt"); }},
      {{"-e", "t*"},
       [](const CommandLine& l) { return l.filter.Selects("a.t*") && !l.filter.Selects("a.tx"); }},
      {{"-g", "x", "--show=folders", "dir", "--", "-g"},
       [](const CommandLine& l) {
         // The first -g takes "x" as its pattern. After "--" nothing is read as an option, so the
         // second -g is a folder, listed after "dir".
         return l.choices.show == ShowMode::kFolders &&
                Folders(l) == std::vector<std::string>{"dir", "-g"};
       }},
  };
  for (const Case& c : cases) {
    // Names the row in a failure message, since all rows share the same checks.
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const CommandLine line = Read(c.arguments);
    // An empty problem is how an accepted command line shows; the other fields are checked on top
    // of that.
    EXPECT_EQ("", line.problem);
    EXPECT_TRUE(c.holds(line));
  }
}

TEST(CommandLine, UsageErrorsSayWhatIsWrong) {
  struct Case {
    std::vector<std::string> arguments;
    std::string problem;
    // Empty and absent differ: {"-g", ""} reports the empty word it was given, while --relative
    // alone breaks a rule about the whole line and has no word to show, hence nullopt.
    std::optional<std::string> argument;
    std::string detail;
  };
  // A bad value is reported under the long name even when the short one was typed, so -g ""
  // complains of --glob; a missing value shows the option as typed, -d or --sort. The value of
  // --sort is one word, so "size,name" is refused whole. Options that don't go together are
  // refused in either order, as -p with --size and --date with --paths show. The smallest depth is
  // 1, so 0 fails like "x" does.
  const Case cases[] = {
      {{"-g", ""}, "invalid --glob value", "", "(a pattern, not empty)"},
      {{"--glob="}, "invalid --glob value", "", "(a pattern, not empty)"},
      {{"-E", ""}, "invalid --exclude value", "", "(a pattern, not empty)"},
      {{"-e", ""}, "invalid --extension value", "", "(a name ending such as txt)"},
      {{"-e", "."}, "invalid --extension value", ".", "(a name ending such as txt)"},
      {{"-g", "[[:digit:]]"},
       "invalid --glob value",
       "[[:digit:]]",
       "([:class:], [.symbol.] and [=class=] are not read)"},
      {{"-E", "x\\"}, "invalid --exclude value", "x\\", "(a \\ at the end makes nothing ordinary)"},
      {{"--sort=size,name"}, "unknown --sort value", "size,name", "(name, size, date or none)"},
      {{"--sort"}, "missing value for option", "--sort", ""},
      {{"-d"}, "missing value for option", "-d", ""},
      {{"-g"}, "missing value for option", "-g", ""},
      {{"-d", "x"}, "invalid --max-depth value", "x", "(a whole number, 1 or more)"},
      {{"-d", "0"}, "invalid --max-depth value", "0", "(a whole number, 1 or more)"},
      {{"-a"}, "unknown option", "-a", ""},
      {{"--relative"}, "--relative goes only with --paths or --full-path", std::nullopt, ""},
      {{"--relative", "--size"},
       "--relative goes only with --paths or --full-path",
       std::nullopt,
       ""},
      {{"--paths", "--full-path"},
       "--paths does not go with --full-path, --size or --date",
       std::nullopt,
       ""},
      {{"-p", "--size"},
       "--paths does not go with --full-path, --size or --date",
       std::nullopt,
       ""},
      {{"--date", "--paths"},
       "--paths does not go with --full-path, --size or --date",
       std::nullopt,
       ""},
      {{"--re"}, "ambiguous option", "--re", "(--recursive, --relative, --reverse)"},
      {{"--reverse=yes"}, "no value allowed for option", "--reverse=yes", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const CommandLine line = Read(c.arguments);
    // The texts are compared in full, so a new wording of a message has to be changed here as
    // well.
    EXPECT_EQ(c.problem, line.problem);
    EXPECT_EQ(c.argument, line.problem_argument);
    EXPECT_EQ(c.detail, line.problem_detail);
  }
}

// getopt_long keeps its place between calls; each reading starts afresh, also after one that
// stopped inside a group of short options.
TEST(CommandLine, EachReadingStartsAfresh) {
  // r and 0 are accepted, q is unknown and the reading stops there with H still unread in the same
  // word. A parser that kept that place would start the next reading in the middle of this old
  // word.
  EXPECT_EQ("unknown option", Read({"-r0qH", "a"}).problem);
  const CommandLine second = Read({"-H", "b"});
  EXPECT_EQ("", second.problem);
  EXPECT_TRUE(second.choices.hidden_entries);
  // The -r of the first reading must not carry over: choices start from their defaults each time.
  EXPECT_FALSE(second.choices.scan_sub_folders);
  EXPECT_EQ(std::vector<std::string>{"b"}, Folders(second));
  // An option after a folder still counts: "c" is the only folder and "2" is taken as the depth.
  const CommandLine third = Read({"c", "-d", "2"});
  EXPECT_EQ(std::vector<std::string>{"c"}, Folders(third));
  EXPECT_EQ(2u, third.choices.max_depth);
}

}  // namespace
}  // namespace qlx::cli

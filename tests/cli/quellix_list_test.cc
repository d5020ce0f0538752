#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/output.h"
#include "listing/list_folder.h"
#include "listing/local_offset.h"
#include "tests/listing/walk_support.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_tree.h"

extern char** environ;

namespace qlx::cli {
namespace {

using qlx::listing::LineFields;
using qlx::listing::ShowMode;
using qlx::testing::MakeFifo;
using qlx::testing::MakeFolder;
using qlx::testing::MakeFolderChain;
using qlx::testing::MakeLink;
using qlx::testing::MakeSparseFile;
using qlx::testing::MakeTree;
using qlx::testing::SortedLines;
using qlx::testing::TempDir;

// The usage text, as the command line's errors and --help show it.
const std::string kUsage =
    "usage: quellix-list [-r0PHpiF] [--show=files|folders|all|none] [--full-path] [--size]\n"
    "                    [--date] [--paths] [--relative] [-d N] [-g PATTERN] [-e EXT]\n"
    "                    [-E PATTERN] [--sort=name|size|date|none] [--reverse] [--]\n"
    "                    [FOLDER...]\n"
    "       quellix-list -h | -V\n";

using Result = qlx::testing::ProgramResult;
using Child = qlx::testing::StartedProgram;
using qlx::testing::ReadToEnd;
using qlx::testing::ReadWholeFile;
using qlx::testing::WaitForExit;

// How to start quellix-list, or another program given by path.
struct Start : qlx::testing::ProgramStart {
  std::string program;  ///< empty: quellix-list
};

Child SpawnList(const std::vector<std::string>& arguments, const Start& start) {
  std::vector<std::string> argv = {start.program.empty() ? QLX_LIST_BINARY : start.program};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return qlx::testing::StartProgram(argv, start);
}

// The temporary folder's path with every link resolved: what the program prints for it, even
// where the temporary folders' own path passes through a link.
std::string ResolvedPath(const TempDir& tmp) {
  char* resolved = realpath(tmp.path().c_str(), nullptr);
  if (resolved == nullptr) throw std::runtime_error("realpath " + tmp.path());
  std::string path = resolved;
  free(resolved);
  return path;
}

Start ToDescriptor(int fd) {
  Start start;
  start.stdout_fd = fd;
  return start;
}

// Runs quellix-list (or `start.program`) with `arguments`.
Result RunList(const std::vector<std::string>& arguments, const Start& start) {
  return SpawnList(arguments, start).Wait();
}

Result RunList(const std::vector<std::string>& arguments, const std::string& working_folder = "",
               const std::string& stdout_path = "", int stdout_fd = -1) {
  Start start;
  start.working_folder = working_folder;
  start.stdout_path = stdout_path;
  start.stdout_fd = stdout_fd;
  return RunList(arguments, start);
}

// What the window's memo would hold: every line followed by a line feed.
std::string InProcess(const std::string& folder, ShowMode show, bool recursive, LineFields fields) {
  std::string text;
  for (const std::string& line : listing::testing::List(folder, show, recursive, fields)) {
    text += line;
    text += '\n';
  }
  return text;
}

// Everything a listing can meet: odd bytes in names, links of every kind, hidden and special
// entries, a cycle, large and empty files.
void MakeHostileTree(const std::string& root) {
  MakeTree(root, {"tab\there",
                  "line\nfeed",
                  "back\\slash",
                  "\xff\xfe\x80 bad",
                  "~",
                  "-x",
                  "..notes",
                  ".hidden",
                  ".git/",
                  ".git/config",
                  "empty",
                  "sized=0123456789",
                  "dir\twith/",
                  "dir\twith/in\nner=abc",
                  "dir\twith/sub/",
                  "dir\twith/sub/deep",
                  "dir\twith/sub/up->../..",
                  "links/",
                  "links/to_dir->../dir\twith",
                  "links/to_file->../sized",
                  "links/dangling->nowhere",
                  "spaces in name/",
                  "spaces in name/ x "});
  MakeSparseFile(root + "/huge", 5368709120LL);
  MakeFifo(root + "/fifo");
}

TEST(QuellixList, OutputIsTheMemoTextByteForByte) {
  TempDir tmp;
  const std::string root = tmp / "tree";
  MakeFolder(root);
  MakeHostileTree(root);
  listing::InitLocalOffset();  // the zone the binary fixes at its start
  struct Show {
    const char* option;
    ShowMode mode;
  };
  const Show shows[] = {{"--show=files", ShowMode::kFiles},
                        {"--show=folders", ShowMode::kFolders},
                        {"--show=all", ShowMode::kFilesAndFolders},
                        {"--show=none", ShowMode::kNothing}};
  for (const Show& show : shows) {
    for (int recursive = 0; recursive < 2; ++recursive) {
      for (int bits = 0; bits < 8; ++bits) {
        const LineFields fields{
            .full_path = (bits & 1) != 0, .size = (bits & 2) != 0, .date = (bits & 4) != 0};
        std::vector<std::string> arguments = {show.option};
        if (recursive) arguments.push_back("--recursive");
        if (fields.full_path) arguments.push_back("--full-path");
        if (fields.size) arguments.push_back("--size");
        if (fields.date) arguments.push_back("--date");
        arguments.push_back(root);
        std::string trace;
        for (const std::string& argument : arguments) trace += argument + " ";
        SCOPED_TRACE(trace);
        const Result result = RunList(arguments);
        EXPECT_EQ(0, result.status);
        EXPECT_EQ("", result.err);
        EXPECT_EQ(InProcess(root, show.mode, recursive != 0, fields), result.out);
      }
    }
  }
}

TEST(QuellixList, DefaultsToFilesAndOptionsMayFollowTheFolder) {
  TempDir tmp;
  const std::string root = tmp / "tree";
  MakeFolder(root);
  MakeHostileTree(root);
  const std::string files = InProcess(root, ShowMode::kFiles, false, {});
  ASSERT_NE("", files);
  EXPECT_EQ(files, RunList({root}).out);
  EXPECT_EQ(InProcess(root, ShowMode::kFolders, true, {.size = true}),
            RunList({root, "--size", "--show=folders", "--recursive"}).out);
  EXPECT_EQ(InProcess(root, ShowMode::kFilesAndFolders, false, {}),
            RunList({"--show=folders", "--show=all", root}).out)
      << "the last --show wins";
}

// More than one output block's worth of lines, so that the blocks join up exactly.
TEST(QuellixList, LongListingCrossesOutputBlocksIntact) {
  TempDir tmp;
  const std::string root = tmp / "many";
  MakeFolder(root);
  for (int folder = 0; folder < 4; ++folder) {
    const std::string sub = root + "/folder-" + std::to_string(folder);
    MakeFolder(sub);
    for (int file = 0; file < 700; ++file) {
      qlx::testing::MakeFile(sub + "/" + std::string(90, 'a' + file % 26) + std::to_string(file));
    }
  }
  const std::string expected =
      InProcess(root, ShowMode::kFilesAndFolders, true, {.full_path = true, .size = true});
  ASSERT_GT(expected.size(), 600u * 1024);
  const Result result = RunList({"--show=all", "--recursive", "--full-path", "--size", root});
  EXPECT_EQ(0, result.status);
  EXPECT_TRUE(expected == result.out)
      << "outputs differ; sizes " << expected.size() << " and " << result.out.size();
}

TEST(QuellixList, RelativeFolderAndDoubleDash) {
  TempDir tmp;
  MakeTree(tmp.path(), {"-x/", "-x/in.txt", "~/", "~/t.txt"});
  const std::string cwd = ResolvedPath(tmp);
  struct Case {
    std::vector<std::string> arguments;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {{"--full-path", "--", "-x"}, "in.txt\t" + cwd + "/-x/in.txt\n", ""},
      {{"--", "-x/"}, "in.txt\n", ""},
      {{"--full-path", "~"}, "t.txt\t" + cwd + "/~/t.txt\n", ""},
      // After "--" an option's text is a folder like any other.
      {{"--", "--full-path", "~"},
       "t.txt\n",
       "quellix-list: --full-path: No such file or directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    const Result result = RunList(c.arguments, tmp.path());
    EXPECT_EQ(c.err.empty() ? 0 : 2, result.status);
    EXPECT_EQ(c.out, result.out);
    EXPECT_EQ(c.err, result.err);
  }
}

TEST(QuellixList, RefusalsAndUsageErrors) {
  TempDir tmp;
  MakeTree(tmp.path(), {"folder/", "file.txt", "dangling->nowhere"});
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::string err;  ///< exact, or the text that must start it when `usage`
    bool usage;       ///< a usage error: the usage text follows the message
  };
  const Case cases[] = {
      {"missing folder",
       {tmp / "nothing"},
       "quellix-list: " + tmp / "nothing" + ": No such file or directory\n",
       false},
      {"regular file",
       {tmp / "file.txt"},
       "quellix-list: " + tmp / "file.txt" + ": Not a folder\n",
       false},
      {"regular file with a slash",
       {tmp / "file.txt/"},
       "quellix-list: " + tmp / "file.txt/" + ": Not a folder\n",
       false},
      {"dangling link",
       {tmp / "dangling"},
       "quellix-list: " + tmp / "dangling" + ": No such file or directory\n",
       false},
      {"only spaces is a text, not empty",
       {"   "},
       "quellix-list:    : No such file or directory\n",
       false},
      {"empty folder text", {""}, "quellix-list: empty FOLDER\n", false},
      {"empty folder text with options",
       {"--recursive", "--", ""},
       "quellix-list: empty FOLDER\n",
       false},
      {"unknown option",
       {"--sorted", tmp / "folder"},
       "quellix-list: unknown option '--sorted'\n",
       true},
      {"option without --", {"-x"}, "quellix-list: unknown option '-x'\n", true},
      {"unknown letter among short options",
       {"-r0q", tmp / "folder"},
       "quellix-list: unknown option '-q'\n",
       true},
      {"unknown show value",
       {"--show=everything", tmp / "folder"},
       "quellix-list: unknown --show value 'everything'\n",
       true},
      {"unknown show value as the next argument",
       {"--show", tmp / "folder"},
       "quellix-list: unknown --show value '" + tmp / "folder" + "'\n",
       true},
      {"show without value",
       {tmp / "folder", "--show"},
       "quellix-list: missing value for option '--show'\n",
       true},
      {"null with a value",
       {"--null=yes", tmp / "folder"},
       "quellix-list: no value allowed for option '--null=yes'\n",
       true},
      {"abbreviation of two options",
       {"--s=all", tmp / "folder"},
       "quellix-list: ambiguous option '--s=all' (--show, --size, --sort)\n",
       true},
      {"depth 0",
       {"--max-depth", "0", tmp / "folder"},
       "quellix-list: invalid --max-depth value '0' (a whole number, 1 or more)\n",
       true},
      {"negative depth",
       {"--max-depth=-1", tmp / "folder"},
       "quellix-list: invalid --max-depth value '-1' (a whole number, 1 or more)\n",
       true},
      {"depth that is no number",
       {"--max-depth", "2x", tmp / "folder"},
       "quellix-list: invalid --max-depth value '2x' (a whole number, 1 or more)\n",
       true},
      {"empty depth",
       {"--max-depth=", tmp / "folder"},
       "quellix-list: invalid --max-depth value '' (a whole number, 1 or more)\n",
       true},
      {"paths with a detail field",
       {"--paths", "--size", tmp / "folder"},
       "quellix-list: --paths does not go with --full-path, --size or --date\n",
       true},
      {"paths with a full path",
       {"--full-path", "--paths", tmp / "folder"},
       "quellix-list: --paths does not go with --full-path, --size or --date\n",
       true},
      {"paths with a date",
       {"-p", "--date", tmp / "folder"},
       "quellix-list: --paths does not go with --full-path, --size or --date\n",
       true},
      {"empty glob",
       {"-g", "", tmp / "folder"},
       "quellix-list: invalid --glob value '' (a pattern, not empty)\n",
       true},
      {"empty exclude",
       {tmp / "folder", "--exclude="},
       "quellix-list: invalid --exclude value '' (a pattern, not empty)\n",
       true},
      {"extension that is a dot",
       {"-e", ".", tmp / "folder"},
       "quellix-list: invalid --extension value '.' (a name ending such as txt)\n",
       true},
      {"glob with a character class",
       {"-g", "[[:digit:]]*", tmp / "folder"},
       "quellix-list: invalid --glob value '[[:digit:]]*' ([:class:], [.symbol.] and [=class=] "
       "are not read)\n",
       true},
      {"unknown sort key",
       {"--sort=time", tmp / "folder"},
       "quellix-list: unknown --sort value 'time' (name, size, date or none)\n",
       true},
      {"depth that is no number, short",
       {"-d", "x", tmp / "folder"},
       "quellix-list: invalid --max-depth value 'x' (a whole number, 1 or more)\n",
       true},
      {"depth missing, short",
       {tmp / "folder", "-d"},
       "quellix-list: missing value for option '-d'\n",
       true},
      {"relative without a path",
       {"--relative", "--size", tmp / "folder"},
       "quellix-list: --relative goes only with --paths or --full-path\n",
       true},
      {"a usage error lists nothing, not even the good folders",
       {tmp.path(), "--bogus", tmp.path()},
       "quellix-list: unknown option '--bogus'\n",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result result = RunList(c.arguments);
    EXPECT_EQ(2, result.status);
    EXPECT_EQ("", result.out);
    if (c.usage) {
      EXPECT_EQ(c.err + kUsage, result.err);
    } else {
      EXPECT_EQ(c.err, result.err);
    }
  }
}

TEST(QuellixList, TrailingSlashAndFolderLinkAreAccepted) {
  TempDir tmp;
  MakeTree(tmp.path(), {"folder/", "folder/a.txt", "link->folder"});
  for (const std::string& text : {tmp / "folder/", tmp / "link", tmp / "link/"}) {
    SCOPED_TRACE(text);
    const Result result = RunList({text});
    EXPECT_EQ(0, result.status);
    EXPECT_EQ("a.txt\n", result.out);
  }
}

// The folder argument is read on its text: ".." after a link is the folder holding the link,
// for the folder opened and every full path alike, and only when the system finds a folder
// there too.
TEST(QuellixList, DotDotAfterALinkListsTheFolderTheTextNames) {
  TempDir tmp;
  MakeTree(tmp.path(),
           {"top/", "top/here.txt", "top/sub/", "top/sub/deep.txt", "top/link->../far/in", "far/",
            "far/in/", "far/there.txt", "far/t/", "top/t/"});
  const std::string top = tmp / "top";
  const std::string expected =
      "deep.txt\t" + top + "/sub/deep.txt\n" + "here.txt\t" + top + "/here.txt\n";  // sorted
  struct Case {
    const char* name;
    std::string argument;
    std::string working_folder;
  };
  const Case cases[] = {
      {"absolute", top + "/link/..", ""},
      {"relative", "link/..", top},
      {"relative, untidy", "./link//../", top},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result result = RunList({"--recursive", "--full-path", c.argument}, c.working_folder);
    EXPECT_EQ(0, result.status);
    EXPECT_EQ("", result.err);
    std::vector<std::string> lines;
    for (std::size_t start = 0, end; (end = result.out.find('\n', start)) != std::string::npos;
         start = end + 1) {
      lines.push_back(result.out.substr(start, end - start + 1));
    }
    std::sort(lines.begin(), lines.end());
    std::string sorted;
    for (const std::string& line : lines) sorted += line;
    EXPECT_EQ(expected, sorted);
  }
  // The system finds far/t, the text names top/t: both exist, and top/t is listed.
  EXPECT_EQ("", RunList({top + "/link/../t"}).out);
  EXPECT_EQ(0, RunList({top + "/link/../t"}).status);
  // The text names top/here.txt/.., the system finds nothing: refused as before.
  EXPECT_EQ(2, RunList({top + "/link/../here.txt"}).status);
  EXPECT_EQ(2, RunList({top + "/nosuch/.."}).status);
}

TEST(QuellixList, RelativeFolderWithoutAWorkingFolderIsRefused) {
  TempDir tmp;
  MakeTree(tmp.path(), {"gone/", "gone/mine.txt", "x/"});
  qlx::testing::ScopedWorkingFolder in_gone(tmp / "gone");
  ASSERT_EQ(0, unlink((tmp / "gone/mine.txt").c_str()));
  ASSERT_EQ(0, rmdir((tmp / "gone").c_str()));
  for (const char* text : {".", "./", "x"}) {
    SCOPED_TRACE(text);
    const Result result = RunList({"--full-path", text});
    EXPECT_EQ(2, result.status);
    EXPECT_EQ("", result.out);
    EXPECT_NE("", result.err);
  }
  const Result absolute = RunList({"--full-path", tmp.path()});
  EXPECT_EQ(0, absolute.status);
  EXPECT_EQ("", absolute.out) << "x is a folder; an absolute text is unaffected";
}

// A folder text is the file system's bytes: whatever the locale, it is never converted.
TEST(QuellixList, FolderArgumentIsTheFileSystemsBytes) {
  TempDir tmp;
  MakeTree(tmp.path(),
           {"caf\xe9/", "caf\xe9/latin1.txt", "na\xc3\xafve/", "na\xc3\xafve/utf8.txt"});
  const char* saved = std::getenv("LC_ALL");
  const std::string saved_value = saved != nullptr ? saved : "";
  for (const char* locale : {"en_US.ISO-8859-1", "C.UTF-8"}) {
    SCOPED_TRACE(locale);
    setenv("LC_ALL", locale, 1);
    EXPECT_EQ("latin1.txt\n", RunList({tmp / "caf\xe9"}).out);
    EXPECT_EQ("utf8.txt\n", RunList({tmp / "na\xc3\xafve"}).out);
    EXPECT_EQ(2, RunList({tmp / "caf\xc3\xa9"}).status) << "UTF-8 text for caf\\xe9";
  }
  if (saved != nullptr) {
    setenv("LC_ALL", saved_value.c_str(), 1);
  } else {
    unsetenv("LC_ALL");
  }
}

// Paths of any length: a folder text longer than one system call takes, and entries far below
// it, are listed like short ones.
TEST(QuellixList, LongFolderTextsAndDeepEntries) {
  TempDir tmp;
  int fd = -1;
  const std::string relative =
      MakeFolderChain(tmp.path(), std::string(200, 's'), 3 * PATH_MAX, &fd);
  const int file = openat(fd, "bottom.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(file, 0);
  ASSERT_EQ(2, write(file, "ab", 2));
  close(file);
  close(fd);
  const std::string deep = tmp / relative;
  const std::string expected = "bottom.txt\t" + deep + "/bottom.txt\t2\n";
  EXPECT_EQ(expected, RunList({"--full-path", "--size", deep}).out);
  EXPECT_EQ(expected, RunList({"--full-path", "--size", relative + "//"}, tmp.path()).out);
  EXPECT_EQ(expected, RunList({"--recursive", "--full-path", "--size", tmp.path()}).out);
}

TEST(QuellixList, HelpExplainsEveryOptionAndStartsWithTheUsage) {
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{"--help"},
                                                    {"-h"},
                                                    {"-rh", "/"},
                                                    {"--recursive", "--help", "/"},
                                                    {"--bogus", "--help"}}) {
    SCOPED_TRACE(arguments.front());
    const Result result = RunList(arguments);
    EXPECT_EQ(0, result.status);
    EXPECT_EQ("", result.err);
    EXPECT_EQ(kUsage, result.out.substr(0, kUsage.size()));
    for (const char* word : {"--show=files",
                             "--show=folders",
                             "--show=all",
                             "--show=none",
                             "-r, --recursive",
                             "--full-path",
                             "--size",
                             "--date",
                             "-0, --null",
                             "-h, --help",
                             "-V, --version",
                             "--paths",
                             "--max-depth=N",
                             "--hidden",
                             "-P, --no-follow",
                             "xargs -0",
                             "[FOLDER...]",
                             "Exit status",
                             "SIGPIPE",
                             "/etc/timezone",
                             "TZDIR",
                             "/etc/localtime",
                             "/usr/lib/zoneinfo/localtime",
                             "TZ is not consulted",
                             "\\e",
                             "ls -b",
                             "-d, --max-depth=N",
                             "-H, --hidden",
                             "-p, --paths",
                             "-g, --glob=PATTERN",
                             "-e, --extension=EXT",
                             "-E, --exclude=PATTERN",
                             "-i, --ignore-case",
                             "-F, --classify",
                             "--sort=name",
                             "--sort=size",
                             "--sort=date",
                             "--sort=none",
                             "--reverse",
                             "--relative",
                             "exactly as\nthe Quellix window lists them as long as no filter"}) {
      EXPECT_NE(std::string::npos, result.out.find(word)) << word;
    }
  }
  EXPECT_EQ(2, RunList({"--", "--help"}).status) << "after --, --help names a folder";
}

TEST(QuellixList, VersionIsTheBuildsVersion) {
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{"--version"},
                                                    {"-V"},
                                                    {"--vers"},
                                                    {"--version", "--bogus"},
                                                    {"-r", "--version", "/"}}) {
    SCOPED_TRACE(arguments.front());
    const Result result = RunList(arguments);
    EXPECT_EQ(0, result.status);
    EXPECT_EQ("", result.err);
    EXPECT_EQ(std::string("quellix-list (Quellix 2) ") + QLX_VERSION + "\n", result.out);
  }
}

TEST(QuellixList, ShortOptionsMeanTheirLongForms) {
  TempDir tmp;
  const std::string root = tmp / "tree";
  MakeFolder(root);
  MakeHostileTree(root);
  struct Case {
    std::vector<std::string> short_form;
    std::vector<std::string> long_form;
  };
  const Case cases[] = {
      {{"-r", "--show=all"}, {"--recursive", "--show=all"}},
      {{"-0", "--show=all"}, {"--null", "--show=all"}},
      {{"-r0", "--show=all"}, {"--recursive", "--null", "--show=all"}},
      {{"-0", "-r", "--show=folders"}, {"--null", "--recursive", "--show=folders"}},
      {{"-d", "2", "--show=all"}, {"--max-depth=2", "--show=all"}},
      {{"-H", "-r", "--show=all"}, {"--hidden", "-r", "--show=all"}},
      {{"-rHp"}, {"--recursive", "--hidden", "--paths"}},
      {{"-r", "-g", "*E*", "-i"}, {"-r", "--glob=*E*", "--ignore-case"}},
      {{"-r", "-e", "NOTES"}, {"-r", "--extension=notes"}},
      {{"-r", "--show=all", "-E", "sub"}, {"-r", "--show=all", "--exclude=sub"}},
      {{"-rPF", "--show=all"}, {"-r", "--no-follow", "--classify", "--show=all"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> short_arguments = c.short_form;
    std::vector<std::string> long_arguments = c.long_form;
    short_arguments.push_back(root);
    long_arguments.push_back(root);
    SCOPED_TRACE(short_arguments.front());
    const Result short_result = RunList(short_arguments);
    const Result long_result = RunList(long_arguments);
    EXPECT_EQ(0, short_result.status);
    ASSERT_NE("", long_result.out);
    EXPECT_EQ(long_result.out, short_result.out);
  }
}

// With -0 every entry ends with a NUL: names holding line feeds split correctly, and the
// records are the memo's lines.
TEST(QuellixList, NullEndsEveryLineSoNamesWithLineFeedsStayApart) {
  TempDir tmp;
  MakeTree(tmp.path(), {"one\nline", "two\n\nlines\n", "tab\there", "sub/", "sub/in\nner"});
  for (const LineFields fields : {LineFields{}, LineFields{.full_path = true, .size = true}}) {
    SCOPED_TRACE(fields.full_path ? "with full path and size" : "names only");
    std::vector<std::string> arguments = {"--null", "--show=all", "--recursive"};
    if (fields.full_path) arguments.insert(arguments.end(), {"--full-path", "--size"});
    arguments.push_back(tmp.path());
    const Result result = RunList(arguments);
    EXPECT_EQ(0, result.status);
    std::string expected;
    for (const std::string& line :
         listing::testing::List(tmp.path(), ShowMode::kFilesAndFolders, true, fields)) {
      expected += line;
      expected += '\0';
    }
    EXPECT_EQ(expected, result.out);
    if (fields.full_path) continue;
    // Without detail fields, each record is one whole name.
    std::vector<std::string> names;
    for (std::size_t start = 0, end; (end = result.out.find('\0', start)) != std::string::npos;
         start = end + 1) {
      names.push_back(result.out.substr(start, end - start));
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(
        (std::vector<std::string>{"in\nner", "one\nline", "sub/", "tab\there", "two\n\nlines\n"}),
        names);
  }
}

TEST(QuellixList, WriteFailureIsAnErrorNeverASilentSuccess) {
  TempDir tmp;
  MakeTree(tmp.path(), {"a.txt", "b.txt"});
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{tmp.path()}, {"--help"}, {"--version"}}) {
    SCOPED_TRACE(arguments.front());
    const Result result = RunList(arguments, "", "/dev/full");
    EXPECT_EQ(1, result.status);
    EXPECT_EQ("quellix-list: standard output: No space left on device\n", result.err);
  }
}

// Waits until the pipe whose reading end is `fd` holds as much as it can take, so that its
// writer is blocked on it.
void WaitUntilFull(int fd) {
  const int capacity = fcntl(fd, F_GETPIPE_SZ);
  if (capacity <= 0) throw std::runtime_error("F_GETPIPE_SZ");
  for (int waited_ms = 0, queued = 0; queued < capacity; waited_ms += 5) {
    if (waited_ms > 20000) throw std::runtime_error("the pipe never filled up");
    if (ioctl(fd, FIONREAD, &queued) != 0) throw std::runtime_error("FIONREAD");
    if (queued < capacity) usleep(5000);
  }
}

// A listing of several output blocks, so that a reader can go away or fall behind mid-way.
std::string MakeLongTree(const TempDir& tmp) {
  const std::string root = tmp / "long";
  MakeFolder(root);
  for (int folder = 0; folder < 4; ++folder) {
    const std::string sub = root + "/folder-" + std::to_string(folder);
    MakeFolder(sub);
    for (int file = 0; file < 700; ++file) {
      qlx::testing::MakeFile(sub + "/" + std::string(150, 'a' + file % 26) + std::to_string(file));
    }
  }
  return root;
}

// As find does: a reader that goes away ends the listing by SIGPIPE, without a word, whatever
// the parent did with the signal.
TEST(QuellixList, ClosedPipeEndsQuietlyBySigpipe) {
  TempDir tmp;
  const std::string root = MakeLongTree(tmp);
  struct Case {
    const char* name;
    bool ignored;
    bool blocked;
  };
  for (const Case& c : {Case{"default", false, false}, Case{"inherited as ignored", true, false},
                        Case{"inherited as blocked", false, true}}) {
    SCOPED_TRACE(c.name);
    int channel[2];
    ASSERT_EQ(0, pipe2(channel, O_CLOEXEC));
    close(channel[0]);
    struct sigaction previous {};
    struct sigaction ignore {};
    ignore.sa_handler = c.ignored ? SIG_IGN : SIG_DFL;
    sigaction(SIGPIPE, &ignore, &previous);
    Start start;
    start.stdout_fd = channel[1];
    start.pipe_signal_blocked = c.blocked;
    const Result result = RunList({"-r", root}, start);
    sigaction(SIGPIPE, &previous, nullptr);
    close(channel[1]);
    EXPECT_EQ(SIGPIPE, result.signal) << "status " << result.status;
    EXPECT_EQ("", result.err);
  }
  {
    SCOPED_TRACE("| head -n 1 in bash");
    const std::string script =
        "set -o pipefail; \"$0\" --show=all -r --full-path \"$1\" | head -n 1 >/dev/null; "
        "echo $?";
    Start start;
    start.program = "/bin/bash";
    const Result result = RunList({"-c", script, QLX_LIST_BINARY, root}, start);
    EXPECT_EQ(0, result.status);
    EXPECT_EQ("141\n", result.out);
    EXPECT_EQ("", result.err);
  }
}

// Another program may have set the shared descriptor to non-blocking: a full pipe then
// answers "Resource temporarily unavailable", which means wait, not fail.
TEST(QuellixList, FullNonBlockingPipeIsWaitedFor) {
  TempDir tmp;
  const std::string root = MakeLongTree(tmp);
  const LineFields fields{.full_path = true, .size = true};
  const std::string expected = InProcess(root, ShowMode::kFilesAndFolders, true, fields);
  ASSERT_GT(expected.size(), 3u * qlx::cli::BlockOutput::kBlock);
  int channel[2];
  ASSERT_EQ(0, pipe2(channel, O_CLOEXEC));
  ASSERT_EQ(0, fcntl(channel[1], F_SETFL, O_NONBLOCK));
  Child child =
      SpawnList({"--show=all", "-r", "--full-path", "--size", root}, ToDescriptor(channel[1]));
  close(channel[1]);
  // Let the pipe fill up before reading anything.
  WaitUntilFull(channel[0]);
  const std::string out = ReadToEnd(channel[0]);
  const Result result = child.Wait();
  EXPECT_EQ(0, result.status);
  EXPECT_EQ("", result.err);
  EXPECT_TRUE(expected == out) << "outputs differ; sizes " << expected.size() << " and "
                               << out.size();
}

// Which of standard output and standard error RunOnTerminal puts on the terminal; the other one
// goes to a file.
enum class OnTerminal { kBoth, kErrorOnly, kOutputOnly };

// Runs quellix-list with a pseudo-terminal as its standard input, output and error, in raw mode
// so that the bytes read are the bytes written (no line feed turned into CR LF). With `which`
// other than kBoth, one of them goes to a file instead: Result::out and Result::err then hold
// each one's bytes; with kBoth, Result::out holds the terminal's.
Result RunOnTerminal(const std::vector<std::string>& arguments,
                     OnTerminal which = OnTerminal::kBoth) {
  const TempDir scratch;
  const std::string file = scratch / "file";
  std::vector<std::string> copies = arguments;
  std::vector<char*> argv;
  std::string program = QLX_LIST_BINARY;
  argv.push_back(program.data());
  for (std::string& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);
  termios raw{};
  cfmakeraw(&raw);
  int terminal = -1;
  const pid_t child = forkpty(&terminal, nullptr, &raw, nullptr);
  if (child < 0) throw std::runtime_error("forkpty");
  if (child == 0) {
    if (which != OnTerminal::kBoth) {
      const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0 || dup2(fd, which == OnTerminal::kErrorOnly ? STDOUT_FILENO : STDERR_FILENO) < 0) {
        _exit(126);
      }
      close(fd);
    }
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  std::string out;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(terminal, buffer, sizeof buffer);
    if (n > 0) {
      out.append(buffer, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO: every descriptor of the terminal's other side is closed
    }
  }
  close(terminal);
  Result result;
  result.status = WaitForExit(child);
  result.out = out;
  if (which == OnTerminal::kErrorOnly) {
    result.err = out;
    result.out = ReadWholeFile(file);
  } else if (which == OnTerminal::kOutputOnly) {
    result.err = ReadWholeFile(file);
  }
  return result;
}

// A name can carry escape sequences that a terminal obeys. To a terminal they are shown as
// escapes; to a pipe or a file the bytes stay what they are.
TEST(QuellixList, NamesCannotTakeOverTheTerminal) {
  TempDir tmp;
  struct Case {
    const char* name;
    std::string entry;
    std::string on_terminal;
  };
  const Case cases[] = {
      {"window title and tab", "title\x1b]0;owned\x07 tab\there", "title\\e]0;owned\\a tab\\there"},
      {"CSI, DEL and backslash",
       "csi\xc2\x9b"
       "31m raw\x9b"
       "31m del\x7f back\\slash",
       "csi\\xc2\\x9b31m raw\\x9b31m del\\x7f back\\\\slash"},
      {"line feed", "line\nfeed", "line\\nfeed"},
      {"letters and a stray byte stay", "caf\xc3\xa9 \xff", "caf\xc3\xa9 \xff"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir one;
    MakeFolder(one / "t\x1b[2Jx");
    qlx::testing::MakeFile(one / "t\x1b[2Jx" + "/" + c.entry, "12345");
    const std::string folder = one / "t\x1b[2Jx";
    const std::vector<std::string> arguments = {"--full-path", "--size", folder};
    const std::string raw_line = c.entry + "\t" + folder + "/" + c.entry + "\t5\n";
    const std::string safe_line =
        c.on_terminal + "\t" + one.path() + "/t\\e[2Jx/" + c.on_terminal + "\t5\n";
    const Result terminal = RunOnTerminal(arguments);
    EXPECT_EQ(0, terminal.status);
    EXPECT_EQ(safe_line, terminal.out);
    const Result file = RunList(arguments);
    EXPECT_EQ(0, file.status);
    EXPECT_EQ(raw_line, file.out);
    int channel[2];
    ASSERT_EQ(0, pipe2(channel, O_CLOEXEC));
    Child child = SpawnList(arguments, ToDescriptor(channel[1]));
    close(channel[1]);
    const std::string piped = ReadToEnd(channel[0]);
    EXPECT_EQ(0, child.Wait().status);
    EXPECT_EQ(raw_line, piped);
  }
  {
    SCOPED_TRACE("message about a missing folder");
    const std::string missing = tmp / "no\x1b]0;owned\x07such";
    const Result terminal = RunOnTerminal({missing});
    EXPECT_EQ(2, terminal.status);
    EXPECT_EQ("quellix-list: " + tmp.path() + "/no\\e]0;owned\\asuch: No such file or directory\n",
              terminal.out);
    EXPECT_EQ("quellix-list: " + missing + ": No such file or directory\n", RunList({missing}).err);
    // Whether a message is escaped depends on standard error alone.
    const Result error_on_terminal = RunOnTerminal({missing}, OnTerminal::kErrorOnly);
    EXPECT_EQ(2, error_on_terminal.status);
    EXPECT_EQ("", error_on_terminal.out);
    EXPECT_EQ("quellix-list: " + tmp.path() + "/no\\e]0;owned\\asuch: No such file or directory\n",
              error_on_terminal.err);
    const Result output_on_terminal = RunOnTerminal({missing}, OnTerminal::kOutputOnly);
    EXPECT_EQ(2, output_on_terminal.status);
    EXPECT_EQ("", output_on_terminal.out);
    EXPECT_EQ("quellix-list: " + missing + ": No such file or directory\n", output_on_terminal.err);
  }
}

// Names whose tabs and "/"s could pass for the edges of fields: on a terminal each field is
// escaped on its own, in the line and in --paths alike.
TEST(QuellixList, FieldsAreEscapedOneByOneOnTheTerminal) {
  TempDir tmp;
  const std::string root = ResolvedPath(tmp);
  MakeTree(root, {"\t", "x\t/", "x\t/f", "tab\there", "a\tb/", "a\tb/\tc/", "a\tb/\tc/f", "x/",
                  "x/\t/", "x/\t/x=12"});
  // Relative to root: each entry, whether it is a folder, its size as --size shows it.
  const struct {
    std::string path;
    bool folder;
    const char* size;
  } entries[] = {
      {"\t", false, "0"},         {"x\t", true, "-"},  {"x\t/f", false, "0"},
      {"tab\there", false, "0"},  {"a\tb", true, "-"}, {"a\tb/\tc", true, "-"},
      {"a\tb/\tc/f", false, "0"}, {"x", true, "-"},    {"x/\t", true, "-"},
      {"x/\t/x", false, "2"},
  };
  auto escaped = [](std::string text) {
    for (std::size_t at = text.find('\t'); at != std::string::npos; at = text.find('\t', at + 2)) {
      text.replace(at, 1, "\\t");
    }
    return text;
  };
  std::vector<std::string> paths;
  std::vector<std::string> lines;
  for (const auto& entry : entries) {
    const std::string path = escaped(root + "/" + entry.path);
    const std::string name = escaped(entry.path.substr(entry.path.rfind('/') + 1));
    paths.push_back(path);
    lines.push_back(name + (entry.folder ? "/" : "") + "\t" + path + "\t" + entry.size);
  }
  std::sort(paths.begin(), paths.end());
  std::sort(lines.begin(), lines.end());
  auto sorted_lines = [](const std::string& text) {
    std::vector<std::string> records;
    std::size_t start = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos;
         start = end + 1, end = text.find('\n', start)) {
      records.push_back(text.substr(start, end - start));
    }
    EXPECT_EQ(start, text.size()) << "the last line ends with a line feed";
    std::sort(records.begin(), records.end());
    return records;
  };
  const Result path_run = RunOnTerminal({"--paths", "-r", "--show=all", root});
  EXPECT_EQ(0, path_run.status);
  EXPECT_EQ(paths, sorted_lines(path_run.out));
  const Result line_run = RunOnTerminal({"--full-path", "--size", "-r", "--show=all", root});
  EXPECT_EQ(0, line_run.status);
  EXPECT_EQ(lines, sorted_lines(line_run.out));
}

// The size of `pid`'s address space in bytes, from /proc.
std::uint64_t AddressSpaceSize(pid_t pid) {
  const std::string status = ReadWholeFile("/proc/" + std::to_string(pid) + "/status");
  const std::size_t field = status.find("\nVmSize:");
  if (field == std::string::npos) throw std::runtime_error("no VmSize in /proc/pid/status");
  return std::stoull(status.substr(field + 8)) * 1024;
}

// Running out of memory ends the listing with a message and status 1, never an abort. The
// limit is put on the running program once it waits on a full pipe: no more than it holds then,
// so that it runs out on the rest of a wide folder, whose sub-folders it keeps until the
// folder's own lines are done, whatever the size of its libraries.
TEST(QuellixList, OutOfMemoryEndsWithAMessageAndStatusOne) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves its memory up front and aborts when it runs out";
#endif
  TempDir tmp;
  // Long paths make long lines, so that few of them fill the output block and the pipe.
  std::string root = tmp.path();
  for (char level = 'a'; level < 'e'; ++level) {
    root += "/" + std::string(250, level);
    MakeFolder(root);
  }
  for (int folder = 0; folder < 2000; ++folder) {
    const std::string number = std::to_string(folder);
    MakeFolder(root + "/" + number + std::string(250 - number.size(), 'w'));
  }
  int channel[2];
  ASSERT_EQ(0, pipe2(channel, O_CLOEXEC));
  // Sub-folders are kept until the folder's own lines are done: that is what grows.
  Child child = SpawnList({"--show=folders", "-r", "--full-path", root}, ToDescriptor(channel[1]));
  close(channel[1]);
  WaitUntilFull(channel[0]);
  const rlimit limit{.rlim_cur = AddressSpaceSize(child.pid()), .rlim_max = RLIM_INFINITY};
  ASSERT_EQ(0, prlimit(child.pid(), RLIMIT_AS, &limit, nullptr)) << std::strerror(errno);
  const std::string out = ReadToEnd(channel[0]);
  const Result result = child.Wait();
  EXPECT_EQ(1, result.status);
  EXPECT_EQ("quellix-list: out of memory\n", result.err);
  // The lines made before memory ran out stand, whole.
  const std::string expected = InProcess(root, ShowMode::kFolders, true, {.full_path = true});
  EXPECT_LT(out.size(), expected.size());
  EXPECT_EQ(expected.substr(0, out.size()), out);
  EXPECT_TRUE(out.empty() || out.back() == '\n');
}

// Runs quellix-list as a user to whom permission bits apply (root drops its privileges in a
// child; the test fails when it cannot).
Result RunListUnprivileged(const std::vector<std::string>& arguments) {
  // The child keeps quellix-list's output in a folder made here for it to write in: /tmp need
  // not let another user make one.
  TempDir scratch;
  const std::string writable = scratch / "writable";
  MakeFolder(writable, qlx::testing::ModeForUnprivileged(7));
  const std::string packed = qlx::testing::RunUnprivileged([&arguments, &writable] {
    if (setenv("TMPDIR", writable.c_str(), 1) != 0) throw std::runtime_error("setenv TMPDIR");
    const Result result = RunList(arguments);
    return std::to_string(result.status) + '\0' + result.out + '\0' + result.err;
  });
  Result result;
  const std::size_t first = packed.find('\0');
  const std::size_t second = packed.find('\0', first + 1);
  if (first == std::string::npos || second == std::string::npos) {
    throw std::runtime_error("unreadable result from the unprivileged child");
  }
  result.status = std::stoi(packed.substr(0, first));
  result.out = packed.substr(first + 1, second - first - 1);
  result.err = packed.substr(second + 1);
  return result;
}

// As find does: each folder that cannot be opened or read gets one line on stderr and the exit
// status is 1; the listing on stdout is what it would be without the messages.
TEST(QuellixList, UnreadableFoldersAreReportedNotHidden) {
  TempDir tmp;
  const std::string root = tmp / "tree";
  MakeFolder(root);
  // Two links back to folders on the walk's chain: open itself, and the top folder.
  MakeTree(root, {"open/", "open/a.txt", "open/again->../open", "locked/", "locked/secret.txt",
                  "unsearchable/", "unsearchable/hidden.txt", "sub/", "sub/deeper/",
                  "sub/deeper/locked/", "sub/deeper/locked/inner/", "sub/b.txt", "sub/up->.."});
  qlx::testing::ChangeMode(root + "/locked", 0);
  qlx::testing::ChangeMode(root + "/unsearchable", 0644);
  qlx::testing::ChangeMode(root + "/sub/deeper/locked", 0300);
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::vector<std::string> out;  ///< sorted lines
    std::vector<std::string> err;  ///< sorted lines
    int status = -1;               ///< -1: 1 when `err` holds a line, else 0
  };
  const Case cases[] = {
      {"walk with unreadable folders at two levels",
       {"--show=all", "-r", root},
       {"a.txt", "again/", "b.txt", "deeper/", "locked/", "locked/", "open/", "sub/",
        "unsearchable/", "up/"},
       {"quellix-list: " + root + "/locked: Permission denied",
        "quellix-list: " + root + "/sub/deeper/locked: Permission denied",
        "quellix-list: " + root + "/unsearchable: Permission denied"}},
      {"the folder given cannot be read",
       {"--show=all", root + "/locked"},
       {},
       {"quellix-list: " + root + "/locked: Permission denied"}},
      {"a link back to a folder being walked is no error",
       {"--show=all", "-r", root + "/open"},
       {"a.txt", "again/"},
       {}},
      {"an unreadable folder and one that is readable",
       {"--show=all", root + "/locked", root + "/open"},
       {"a.txt", "again/"},
       {"quellix-list: " + root + "/locked: Permission denied"},
       1},
      {"a refused folder outweighs an unreadable one",
       {"--show=all", root + "/locked", root + "/missing", root + "/open"},
       {"a.txt", "again/"},
       {"quellix-list: " + root + "/locked: Permission denied",
        "quellix-list: " + root + "/missing: No such file or directory"},
       2},
      {"a folder below an unsearchable one is refused with the system's reason",
       {"--show=all", root + "/unsearchable/x", root + "/open"},
       {"a.txt", "again/"},
       {"quellix-list: " + root + "/unsearchable/x: Permission denied"},
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result result = RunListUnprivileged(c.arguments);
    EXPECT_EQ(c.status >= 0 ? c.status : c.err.empty() ? 0 : 1, result.status);
    EXPECT_EQ(c.out, SortedLines(result.out));
    EXPECT_EQ(c.err, SortedLines(result.err));
  }
  // Byte for byte, in the walk's order, the listing is the engine's own under the same user.
  const std::string in_process = qlx::testing::RunUnprivileged(
      [&root] { return InProcess(root, ShowMode::kFilesAndFolders, true, {.full_path = true}); });
  EXPECT_EQ(in_process, RunListUnprivileged({"--show=all", "-r", "--full-path", root}).out);
}

// Sets an environment variable for the programs started until the object goes, then restores it.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const char* value) : name_(name) {
    const char* saved = std::getenv(name);
    if (saved != nullptr) saved_ = saved;
    had_ = saved != nullptr;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnvironment() {
    if (had_) {
      setenv(name_, saved_.c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  const char* name_;
  std::string saved_;
  bool had_ = false;
};

// Without a FOLDER the working folder is listed; several are listed one after the other, in the
// order given, each as if it were alone; one that is refused is named and the others are still
// listed, with status 2.
TEST(QuellixList, FoldersAreListedInTurnAndRefusedOnesReported) {
  TempDir tmp;
  MakeTree(tmp.path(), {"one/", "one/a.txt", "one/in/", "one/in/deep.txt", "two/", "two/b.txt",
                        "file.txt", "-dash/", "-dash/c.txt", "to_two->two"});
  const std::string one = tmp / "one";
  const std::string two = tmp / "two";
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::string out;
    std::string err;
    int status;
  };
  const Case cases[] = {
      {"no folder lists the working folder", {}, "file.txt\n", "", 0},
      {"no folder, options only", {"--size"}, "file.txt\t0\n", "", 0},
      {"no folder, full paths", {"--full-path"}, "file.txt\t" + tmp / "file.txt\n", "", 0},
      {"two folders in the order given", {"two", "one"}, "b.txt\na.txt\n", "", 0},
      {"each folder listed whole, its sub-folders included",
       {"-r", "one", "two"},
       "a.txt\ndeep.txt\nb.txt\n",
       "",
       0},
      {"the same folder twice", {"two", "two"}, "b.txt\nb.txt\n", "", 0},
      {"options between and after the folders",
       {"one", "--full-path", "two", "-r"},
       "a.txt\t" + one + "/a.txt\n" + "deep.txt\t" + one + "/in/deep.txt\n" + "b.txt\t" + two +
           "/b.txt\n",
       "",
       0},
      {"a missing folder between two",
       {"one", "missing", "two"},
       "a.txt\nb.txt\n",
       "quellix-list: missing: No such file or directory\n",
       2},
      {"a file and an empty text among folders",
       {"file.txt", "one", "", "two"},
       "a.txt\nb.txt\n",
       "quellix-list: file.txt: Not a folder\nquellix-list: empty FOLDER\n",
       2},
      {"a lone - is a folder name", {"-"}, "", "quellix-list: -: No such file or directory\n", 2},
      {"after --, a name starting with -", {"one", "--", "-dash"}, "a.txt\nc.txt\n", "", 0},
      {"-P lists a folder given as a link", {"-P", "to_two"}, "b.txt\n", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result result = RunList(c.arguments, tmp.path());
    EXPECT_EQ(c.status, result.status);
    EXPECT_EQ(c.out, result.out);
    EXPECT_EQ(c.err, result.err);
  }
}

// Messages and lines go to one place in their order: a refusal stands after the lines of the
// folders before it.
TEST(QuellixList, RefusalStandsAfterTheLinesBeforeIt) {
  TempDir tmp;
  MakeTree(tmp.path(), {"one/", "one/a.txt", "two/", "two/b.txt"});
  const std::string script = "\"$0\" one missing two 2>&1; echo \"status $?\"";
  Start start;
  start.program = "/bin/sh";
  start.working_folder = tmp.path();
  const Result result = RunList({"-c", script, QLX_LIST_BINARY}, start);
  EXPECT_EQ("a.txt\nquellix-list: missing: No such file or directory\nb.txt\nstatus 2\n",
            result.out);
}

// The long options follow getopt_long's rules: a value after "=" or as the next argument, any
// unambiguous beginning of a name, "--" to end the options; the short forms mean the long ones;
// POSIXLY_CORRECT changes nothing.
TEST(QuellixList, OptionsFollowGetoptLongRules) {
  TempDir tmp;
  const std::string root = tmp / "tree";
  MakeFolder(root);
  MakeHostileTree(root);
  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::string> same_as;
  };
  const Case cases[] = {
      {{"--show", "all", root}, {"--show=all", root}},
      {{"--sh=folders", root}, {"--show=folders", root}},
      {{"--sho", "folders", "-r", root}, {"--show=folders", "-r", root}},
      {{"--rec", "--full", "--si", "--da", root},
       {"--recursive", "--full-path", "--size", "--date", root}},
      {{"--nu", "--pa", "-r", root}, {"--null", "--paths", "--recursive", root}},
      {{root, "--show", "all", "-r0"}, {"--show=all", "--recursive", "--null", root}},
      {{"-r", "--", root}, {"--recursive", root}},
      {{"--max", "2", root}, {"--max-depth=2", "-r", root}},
      {{"--hid", "-P", "--show=all", root}, {"--hidden", "--no-follow", "--show=all", root}},
      {{"--no", "-r", "--show=all", root}, {"-P", "-r", "--show=all", root}},
  };
  for (const char* posixly_correct : {static_cast<const char*>(nullptr), "1"}) {
    ScopedEnvironment environment("POSIXLY_CORRECT", posixly_correct);
    for (const Case& c : cases) {
      std::string trace = posixly_correct != nullptr ? "POSIXLY_CORRECT=1 " : "";
      for (const std::string& argument : c.arguments) trace += argument + " ";
      SCOPED_TRACE(trace);
      const Result result = RunList(c.arguments);
      const Result expected = RunList(c.same_as);
      EXPECT_EQ(0, result.status);
      EXPECT_EQ("", result.err);
      ASSERT_NE("", expected.out);
      EXPECT_EQ(expected.out, result.out);
    }
  }
}

// A command-line message quotes what the user typed; to a terminal, that text is escaped as
// names are, so that an argument cannot command the terminal either.
TEST(QuellixList, CommandLineMessagesAreEscapedOnATerminal) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::string on_terminal;
    std::string raw;
  };
  const Case cases[] = {
      {"unknown long option",
       {"--x\x1b]0;T\x07"},
       "quellix-list: unknown option '--x\\e]0;T\\a'\n",
       "quellix-list: unknown option '--x\x1b]0;T\x07'\n"},
      {"unknown short option",
       {"-\x1b"},
       "quellix-list: unknown option '-\\e'\n",
       "quellix-list: unknown option '-\x1b'\n"},
      {"unknown show value",
       {"--show",
        "\x9b"
        "2J"},
       "quellix-list: unknown --show value '\\x9b2J'\n",
       "quellix-list: unknown --show value '\x9b"
       "2J'\n"},
      {"unknown sort key",
       {"--sort", "\x1b[2J"},
       "quellix-list: unknown --sort value '\\e[2J' (name, size, date or none)\n",
       "quellix-list: unknown --sort value '\x1b[2J' (name, size, date or none)\n"},
      {"ambiguous option",
       {"--s=\x07"},
       "quellix-list: ambiguous option '--s=\\a' (--show, --size, --sort)\n",
       "quellix-list: ambiguous option '--s=\x07' (--show, --size, --sort)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result terminal = RunOnTerminal(c.arguments);
    EXPECT_EQ(2, terminal.status);
    EXPECT_EQ(c.on_terminal + kUsage, terminal.out);
    const Result error_on_terminal = RunOnTerminal(c.arguments, OnTerminal::kErrorOnly);
    EXPECT_EQ(2, error_on_terminal.status);
    EXPECT_EQ("", error_on_terminal.out);
    EXPECT_EQ(c.on_terminal + kUsage, error_on_terminal.err);
    const Result file = RunList(c.arguments);
    EXPECT_EQ(2, file.status);
    EXPECT_EQ(c.raw + kUsage, file.err);
  }
}

// The reason given for a refused folder is the system's answer for that very text, also for a
// text longer than one system call takes.
TEST(QuellixList, RefusalReasonsForLongFolderTexts) {
  TempDir tmp;
  int fd = -1;
  const std::string relative =
      MakeFolderChain(tmp.path(), std::string(200, 'r'), 2 * PATH_MAX, &fd);
  const int file = openat(fd, "file.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(file, 0);
  close(file);
  ASSERT_EQ(0, symlinkat("nowhere", fd, "dangling"));
  ASSERT_EQ(0, symlinkat("file.txt", fd, "to_file"));
  close(fd);
  const std::string deep = tmp / relative;
  struct Case {
    std::string text;
    const char* reason;
  };
  const Case cases[] = {
      {deep + "/file.txt", "Not a folder"},
      {deep + "/file.txt/", "Not a folder"},
      {deep + "/to_file", "Not a folder"},
      {deep + "/missing", "No such file or directory"},
      {deep + "/dangling", "No such file or directory"},
      {deep + "/missing/deeper", "No such file or directory"},
      {deep + "/file.txt/deeper", "Not a folder"},
      {deep + "/missing/..", "No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(deep.size()));
    ASSERT_GT(c.text.size(), 4096u);
    const Result result = RunList({c.text});
    EXPECT_EQ(2, result.status);
    EXPECT_EQ("quellix-list: " + c.text + ": " + c.reason + "\n", result.err);
  }
}

// The records of `text`, each ended by `end`, sorted.
std::vector<std::string> SortedRecords(const std::string& text, char end) {
  std::vector<std::string> records;
  for (std::size_t start = 0, stop; (stop = text.find(end, start)) != std::string::npos;
       start = stop + 1) {
    records.push_back(text.substr(start, stop - start));
  }
  std::sort(records.begin(), records.end());
  return records;
}

// What find lists of the same tree, as the set of --paths records: the same entries (hidden
// ones pruned, no devices, FIFOs, sockets or dangling links), the same paths.
struct OracleCase {
  const char* name;
  const char* show;  ///< --show value
  bool recursive;
  const char* max_depth = nullptr;  ///< --max-depth value
  bool hidden = false;              ///< --hidden
  bool no_follow = false;           ///< -P
};

std::vector<std::string> FindPaths(const std::string& root, const OracleCase& c) {
  std::vector<std::string> arguments = {c.no_follow ? "-P" : "-L", root, "-mindepth", "1"};
  if (c.max_depth != nullptr) {
    arguments.insert(arguments.end(), {"-maxdepth", c.max_depth});
  } else if (!c.recursive) {
    arguments.insert(arguments.end(), {"-maxdepth", "1"});
  }
  if (!c.hidden) arguments.insert(arguments.end(), {"(", "-name", ".[!.]*", "-prune", ")", "-o"});
  arguments.push_back("(");
  const std::string show = c.show;
  // Without following, a link is a file whatever it leads to.
  const std::vector<std::string> files =
      c.no_follow ? std::vector<std::string>{"-type", "f", "-o", "-type", "l"}
                  : std::vector<std::string>{"-type", "f"};
  if (show == "files" || show == "all")
    arguments.insert(arguments.end(), files.begin(), files.end());
  if (show == "all") arguments.push_back("-o");
  if (show == "folders" || show == "all") arguments.insert(arguments.end(), {"-type", "d"});
  if (show == "none") arguments.insert(arguments.end(), {"-false"});
  arguments.insert(arguments.end(), {")", "-print0"});
  // Byte-wise name matching, whatever the names hold.
  ScopedEnvironment c_locale("LC_ALL", "C");
  Start start;
  start.program = "/usr/bin/find";
  const Result result = RunList(arguments, start);
  if (result.status != 0) throw std::runtime_error("find failed: " + result.err);
  return SortedRecords(result.out, '\0');
}

// The tree that the listings are compared with find's on: hidden entries at every level, links
// of every kind, odd bytes, names that differ by case and extensions.
std::string MakeOracleTree(const TempDir& tmp) {
  const std::string root = ResolvedPath(tmp) + "/tree";
  MakeFolder(root);
  MakeTree(root, {"top.txt",
                  "TOP.TXT",
                  "notes.Txt",
                  "archive.tar.gz",
                  ".txt",
                  "txt",
                  "x.txt/",
                  "x.txt/in.txt",

                  "..notes",
                  ".hidden",
                  ".hid/",
                  ".hid/inside.txt",
                  ".hid/deep/",
                  ".hid/deep/x",
                  "sub/",
                  "sub/a b",
                  "sub/tab\there",
                  "sub/line\nfeed",
                  "sub/deeper/",
                  "sub/deeper/bottom",
                  "sub/deeper/.dot/",
                  "sub/deeper/.dot/y",
                  "sub/-dash",
                  "links/",
                  "links/to_file->../top.txt",
                  "links/to_dir->../sub/deeper",
                  "links/dangling->nowhere",
                  "links/.hidden_link->../sub",
                  "\xff bad/",
                  "\xff bad/f\x1b",
                  "\xff bad/g.txt",
                  "sub/b.txt",
                  "sub/Build/",
                  "sub/Build/out.o",
                  "sub/Build/keep.txt",
                  "sub/deeper/.dot/z.txt"});
  MakeFifo(root + "/sub/fifo");
  return root;
}

TEST(QuellixList, PathsAreTheEntriesFindListsAsASet) {
  TempDir tmp;
  const std::string root = MakeOracleTree(tmp);
  const OracleCase cases[] = {
      {"files", "files", false},
      {"folders", "folders", false},
      {"all", "all", false},
      {"files, -r", "files", true},
      {"folders, -r", "folders", true},
      {"all, -r", "all", true},
      {"none, -r", "none", true},
      {"all, depth 1", "all", false, "1"},
      {"all, depth 2", "all", false, "2"},
      {"files, depth 3", "files", false, "3"},
      {"all, depth 3 with -r", "all", true, "3"},
      {"all, hidden", "all", false, nullptr, true},
      {"all, -r, hidden", "all", true, nullptr, true},
      {"folders, -r, hidden", "folders", true, nullptr, true},
      {"files, -P", "files", false, nullptr, false, true},
      {"all, -r, -P", "all", true, nullptr, false, true},
      {"files, -r, -P", "files", true, nullptr, false, true},
      {"folders, -r, -P", "folders", true, nullptr, false, true},
      {"all, -r, hidden, -P", "all", true, nullptr, true, true},
      {"all, depth 2, hidden, -P", "all", false, "2", true, true},
  };
  for (const OracleCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> arguments = {"--paths", "-0", "--show", c.show};
    if (c.recursive) arguments.push_back("-r");
    if (c.max_depth != nullptr) arguments.insert(arguments.end(), {"--max-depth", c.max_depth});
    if (c.hidden) arguments.push_back("--hidden");
    if (c.no_follow) arguments.push_back("-P");
    arguments.push_back(root);
    const Result result = RunList(arguments);
    EXPECT_EQ(0, result.status);
    EXPECT_EQ("", result.err);
    const std::vector<std::string> expected = FindPaths(root, c);
    if (std::string(c.show) != "none") {
      ASSERT_FALSE(expected.empty());
    }
    EXPECT_EQ(expected, SortedRecords(result.out, '\0'));
  }
}

// The name filters against find's: --glob as -name, --ignore-case as -iname, --extension as
// -iname '*?.EXT', --exclude as -name PATTERN -prune, on every kind of walk, compared as sets of
// paths. A folder is walked whether or not its name is selected.
TEST(QuellixList, FiltersListWhatFindListsAsASet) {
  TempDir tmp;
  const std::string root = MakeOracleTree(tmp);
  struct Case {
    const char* name;
    std::vector<std::string> options;  ///< beside --paths -0
    std::vector<std::string> find;     ///< find's arguments after the starting point
  };
  // What find needs to leave out hidden entries and everything below them, and to list what
  // --show keeps.
  const std::vector<std::string> prune = {"(", "-name", ".[!.]*", "-prune", ")", "-o"};
  auto find = [&prune](std::vector<std::string> depth, bool hidden, std::vector<std::string> prunes,
                       const std::vector<std::string>& type, std::vector<std::string> select) {
    std::vector<std::string> arguments = {"-mindepth", "1"};
    arguments.insert(arguments.end(), depth.begin(), depth.end());
    if (!hidden) arguments.insert(arguments.end(), prune.begin(), prune.end());
    arguments.insert(arguments.end(), prunes.begin(), prunes.end());
    arguments.push_back("(");
    arguments.insert(arguments.end(), type.begin(), type.end());
    arguments.push_back(")");
    arguments.insert(arguments.end(), select.begin(), select.end());
    arguments.push_back("-print0");
    return arguments;
  };
  const std::vector<std::string> files = {"-type", "f"};
  const std::vector<std::string> folders = {"-type", "d"};
  const std::vector<std::string> all = {"-type", "f", "-o", "-type", "d"};
  const std::vector<std::string> top = {"-maxdepth", "1"};
  const std::vector<std::string> deep = {};
  const Case cases[] = {
      {"glob", {"-g", "*.txt"}, find(top, false, {}, files, {"-name", "*.txt"})},
      {"glob, -r", {"-r", "--glob", "*.txt"}, find(deep, false, {}, files, {"-name", "*.txt"})},
      {"glob matches folders too, which are walked anyway",
       {"-r", "--show=all", "-g", "*.txt"},
       find(deep, false, {}, all, {"-name", "*.txt"})},
      {"glob of folders only, -r",
       {"-r", "--show=folders", "-g", "[bB]*"},
       find(deep, false, {}, folders, {"-name", "[bB]*"})},
      {"two globs",
       {"-r", "-g", "*.o", "-g", "?op.*"},
       find(deep, false, {}, files, {"(", "-name", "*.o", "-o", "-name", "?op.*", ")"})},
      {"glob ignoring case",
       {"-r", "-i", "-g", "*.TXT"},
       find(deep, false, {}, files, {"-iname", "*.TXT"})},
      {"glob, depth 2",
       {"-d", "2", "-g", "*t*"},
       find({"-maxdepth", "2"}, false, {}, files, {"-name", "*t*"})},
      {"glob with hidden entries",
       {"-r", "-H", "--show=all", "-g", "*.txt"},
       find(deep, true, {}, all, {"-name", "*.txt"})},
      {"glob, -P",
       {"-r", "-P", "-g", "to_*"},
       find(deep, false, {}, {"-type", "f", "-o", "-type", "l"}, {"-name", "to_*"})},
      {"extension", {"-r", "-e", "txt"}, find(deep, false, {}, files, {"-iname", "*?.txt"})},
      {"extension with its dot, hidden entries",
       {"-r", "-H", "-e", ".TXT"},
       find(deep, true, {}, files, {"-iname", "*?.txt"})},
      {"extension of two parts",
       {"-e", "tar.gz"},
       find(top, false, {}, files, {"-iname", "*?.tar.gz"})},
      {"two extensions",
       {"-r", "-e", "o", "-e", "gz"},
       find(deep, false, {}, files, {"(", "-iname", "*?.o", "-o", "-iname", "*?.gz", ")"})},
      {"extension and glob: both",
       {"-r", "-e", "txt", "-g", "[a-m]*"},
       find(deep, false, {}, files, {"-iname", "*?.txt", "-name", "[a-m]*"})},
      {"exclude a folder",
       {"-r", "--show=all", "-E", "Build"},
       find(deep, false, {"(", "-name", "Build", "-prune", ")", "-o"}, all, {})},
      {"exclude ignoring case",
       {"-r", "--show=all", "-i", "-E", "build", "-E", "*.TXT"},
       find(deep, false,
            {"(", "(", "-iname", "build", "-o", "-iname", "*.TXT", ")", "-prune", ")", "-o"}, all,
            {})},
      {"exclude and extension",
       {"-r", "-E", "sub", "-e", "txt"},
       find(deep, false, {"(", "-name", "sub", "-prune", ")", "-o"}, files, {"-iname", "*?.txt"})},
      {"exclude, depth 3, hidden",
       {"-d3", "-H", "--show=all", "-E", "deep*"},
       find({"-maxdepth", "3"}, true, {"(", "-name", "deep*", "-prune", ")", "-o"}, all, {})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> arguments = {"--paths", "-0"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    arguments.push_back(root);
    const Result result = RunList(arguments);
    EXPECT_EQ(0, result.status);
    EXPECT_EQ("", result.err);
    std::vector<std::string> find_arguments = {"-L", root};
    for (std::size_t i = 0; i < c.options.size(); ++i) {
      if (c.options[i] == "-P") find_arguments[0] = "-P";
    }
    find_arguments.insert(find_arguments.end(), c.find.begin(), c.find.end());
    ScopedEnvironment c_locale("LC_ALL", "C");
    Start start;
    start.program = "/usr/bin/find";
    const Result found = RunList(find_arguments, start);
    ASSERT_EQ(0, found.status) << found.err;
    const std::vector<std::string> expected = SortedRecords(found.out, '\0');
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(expected, SortedRecords(result.out, '\0'));
  }
}

// The order, on a tree whose folders hold one file and at most one sub-folder each, so that it
// does not depend on the file system's order: a folder's own lines before its sub-folders',
// folders in the order given.
TEST(QuellixList, OrderOfTheLinesAndOfTheFolders) {
  TempDir tmp;
  const std::string root = ResolvedPath(tmp);
  MakeTree(root, {"z.txt", "a/", "a/in.txt", "a/b/", "a/b/deep.txt"});
  struct Case {
    std::vector<std::string> arguments;
    std::string out;
  };
  const Case cases[] = {
      {{"-r"}, "z.txt\nin.txt\ndeep.txt\n"},
      {{"-r", "a", "."}, "in.txt\ndeep.txt\nz.txt\nin.txt\ndeep.txt\n"},
      {{"--paths", "-r"}, root + "/z.txt\n" + root + "/a/in.txt\n" + root + "/a/b/deep.txt\n"},
      {{"--paths", "-r", "--show=folders"}, root + "/a\n" + root + "/a/b\n"},
      {{"--paths", "-r0", "--show=folders", "a/b/..", "."},
       root + "/a/b" + '\0' + root + "/a" + '\0' + root + "/a/b" + '\0'},
      {{"--paths", "a/../a/b"}, root + "/a/b/deep.txt\n"},
      {{"--max-depth", "1"}, "z.txt\n"},
      {{"--max-depth=2"}, "z.txt\nin.txt\n"},
      {{"--max-depth=3"}, "z.txt\nin.txt\ndeep.txt\n"},
      {{"--max-depth=99999999999999999999999"}, "z.txt\nin.txt\ndeep.txt\n"},
      {{"--max-depth=2", "--show=folders", "--paths"}, root + "/a\n" + root + "/a/b\n"},
      {{"--max-depth=1", "--show=folders", "--paths", "a", "."}, root + "/a/b\n" + root + "/a\n"},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const std::string& argument : c.arguments) trace += argument + " ";
    SCOPED_TRACE(trace);
    const Result result = RunList(c.arguments, root);
    EXPECT_EQ(0, result.status);
    EXPECT_EQ("", result.err);
    EXPECT_EQ(c.out, result.out);
  }
}

// Sorted listings, literally: each key, reversed, ties, each folder's sub-folders walked in its
// own sorted order and each one completely before the next, with several FOLDERs, -0 and on a
// terminal.
TEST(QuellixList, SortOrdersEachFolderAndItsWalks) {
  TempDir tmp;
  const std::string root = ResolvedPath(tmp);
  MakeTree(root, {"b.txt=12345", "a.txt=1", "C.txt=abcde", "d/", "d/z=xx", "d/y=xx", "B/", "B/k",
                  "B/\x1b"});
  qlx::testing::SetModificationTime(root + "/b.txt", 2000000000);
  qlx::testing::SetModificationTime(root + "/a.txt", 2000003000);
  qlx::testing::SetModificationTime(root + "/C.txt", 1000000000);
  qlx::testing::SetModificationTime(root + "/d/z", 1500000000);
  qlx::testing::SetModificationTime(root + "/d/y", 1500000000);
  qlx::testing::SetModificationTime(root + "/d", 1600000000);
  qlx::testing::SetModificationTime(root + "/B", 1200000000);
  struct Case {
    std::vector<std::string> arguments;
    std::string out;
  };
  const Case cases[] = {
      {{"--sort=name", "-r", "--show=all"}, "B/\nC.txt\na.txt\nb.txt\nd/\n\x1b\nk\ny\nz\n"},
      {{"--sort=name", "--reverse", "-r", "--show=all"},
       "d/\nb.txt\na.txt\nC.txt\nB/\nz\ny\nk\n\x1b\n"},
      {{"--sort=size", "-r", "--show=all", "--size"},
       "C.txt\t5\nb.txt\t5\na.txt\t1\nB/\t-\nd/\t-\n\x1b\t0\nk\t0\ny\t2\nz\t2\n"},
      {{"--sort=size", "--reverse", "-r", "--show=all", "--size"},
       "d/\t-\nB/\t-\na.txt\t1\nb.txt\t5\nC.txt\t5\nz\t2\ny\t2\nk\t0\n\x1b\t0\n"},
      {{"--sort=date", "-r", "--show=all"}, "a.txt\nb.txt\nd/\nB/\nC.txt\ny\nz\n\x1b\nk\n"},
      {{"--sort=date", "--reverse", "-r", "--show=all"},
       "C.txt\nB/\nd/\nb.txt\na.txt\nk\n\x1b\nz\ny\n"},
      {{"--sort=name", "--show=folders", "-r", "--paths"}, root + "/B\n" + root + "/d\n"},
      {{"--sort=name", "d", "B"}, "y\nz\n\x1b\nk\n"},
      {{"--sort=name", "-0", "d", "B"}, std::string("y\0z\0\x1b\0k\0", 8)},
      {{"-0", "-g", "[yk]", "-E", "z", "d", "B"}, std::string("y\0k\0", 4)},
      {{"--sort=size", "--size", "-r", "-g", "[a-c]*", "-i"}, "C.txt\t5\nb.txt\t5\na.txt\t1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const Result result = RunList(c.arguments, root);
    EXPECT_EQ(0, result.status);
    EXPECT_EQ("", result.err);
    EXPECT_EQ(c.out, result.out);
  }
  const Result terminal = RunOnTerminal({"--sort=name", "-r", root + "/B", root + "/d"});
  EXPECT_EQ(0, terminal.status);
  EXPECT_EQ("\\e\nk\ny\nz\n", terminal.out);
}

// --relative writes each path from the FOLDER as typed, as find prints from its starting point:
// "." and ".." kept, a trailing "/" not doubled; the paths name the very entries from where
// they were typed.
TEST(QuellixList, RelativePathsStartWithTheFolderAsTyped) {
  TempDir tmp;
  const std::string root = ResolvedPath(tmp);
  MakeTree(root, {"docs/", "docs/a.txt", "docs/sub/", "docs/sub/b\tc.txt", "x/", "x/c.txt",
                  "x/link->../docs/sub"});
  struct Case {
    std::vector<std::string> arguments;
    std::string working_folder;
    std::string out;
  };
  const Case cases[] = {
      {{"--paths", "-r", "--relative", "docs"}, root, "docs/a.txt\ndocs/sub/b\tc.txt\n"},
      {{"--paths", "-r", "--relative", "docs/"}, root, "docs/a.txt\ndocs/sub/b\tc.txt\n"},
      {{"--paths", "-r", "--relative", "docs//"}, root, "docs//a.txt\ndocs//sub/b\tc.txt\n"},
      {{"-p", "-r", "--relative", "--sort=name", "."},
       root,
       "./docs/a.txt\n./docs/sub/b\tc.txt\n./x/c.txt\n./x/link/b\tc.txt\n"},
      {{"--paths", "--relative", "../x"}, root + "/docs", "../x/c.txt\n"},
      {{"--paths", "--relative", "./docs/../x"}, root, "./docs/../x/c.txt\n"},
      {{"--paths", "--relative", "-r", "--show=folders", "x/link/.."}, root, "x/link/../link\n"},
      {{"--paths", "--relative", "-0", "x", "docs"},
       root,
       std::string("x/c.txt\0docs/a.txt\0", 19)},
      {{"--full-path", "--relative", "-r", "--show=all", "--sort=name", "docs"},
       root,
       "a.txt\tdocs/a.txt\nsub/\tdocs/sub\nb\tc.txt\tdocs/sub/b\tc.txt\n"},
      {{"--paths", "--relative", root + "/x"}, "", root + "/x/c.txt\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const Result result = RunList(c.arguments, c.working_folder);
    EXPECT_EQ(0, result.status);
    EXPECT_EQ("", result.err);
    EXPECT_EQ(c.out, result.out);
  }
  // The root: "/" is its own path, and "/" and a name each entry's.
  const Result from_root = RunList({"--paths", "--relative", "--show=all", "/"});
  EXPECT_EQ(RunList({"--paths", "--show=all", "/"}).out, from_root.out);
  EXPECT_NE("", from_root.out);
  // On a terminal the FOLDER's part is escaped like the rest.
  const Result terminal = RunOnTerminal({"--paths", "--relative", root + "/docs/sub"});
  EXPECT_EQ(root + "/docs/sub/b\\tc.txt\n", terminal.out);
  // What xargs -0 gets names each entry from where the command ran.
  const std::string script =
      "\"$0\" --paths --relative -r0 --show=all . | xargs -0 ls -ld >/dev/null && echo ok";
  Start start;
  start.program = "/bin/sh";
  start.working_folder = root + "/docs";
  const Result piped = RunList({"-c", script, QLX_LIST_BINARY}, start);
  EXPECT_EQ("ok\n", piped.out);
  EXPECT_EQ("", piped.err);
}

// -F marks each link that -P lists with "@" in the name field, and nowhere else.
TEST(QuellixList, ClassifyMarksLinksListedAsThemselves) {
  TempDir tmp;
  const std::string root = ResolvedPath(tmp);
  MakeTree(root, {"a.txt", "d/", "l->a.txt", "dl->d", "dangling->nowhere", "e\x1b->d"});
  struct Case {
    std::vector<std::string> arguments;
    std::string out;
  };
  const Case cases[] = {
      {{"-PF", "--show=all", "--sort=name"}, "a.txt\nd/\ndangling@\ndl@\ne\x1b@\nl@\n"},
      {{"-P", "--show=all", "--sort=name"}, "a.txt\nd/\ndangling\ndl\ne\x1b\nl\n"},
      {{"-F", "--show=all", "--sort=name"}, "a.txt\nd/\ndl/\ne\x1b/\nl\n"},
      {{"-PF", "--sort=name", "--full-path", "-g", "l"}, "l@\t" + root + "/l\n"},
      {{"-PF", "--sort=name", "--paths", "-g", "l"}, root + "/l\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const Result result = RunList(c.arguments, root);
    EXPECT_EQ(0, result.status);
    EXPECT_EQ("", result.err);
    EXPECT_EQ(c.out, result.out);
  }
  const Result terminal = RunOnTerminal({"-PF", "--sort=name", "-g", "e*", root});
  EXPECT_EQ(0, terminal.status);
  EXPECT_EQ("e\\e@\n", terminal.out);
}

// On a terminal a path is escaped as names are; the record still ends with its line feed.
TEST(QuellixList, PathsAreEscapedOnATerminal) {
  TempDir tmp;
  MakeTree(tmp.path(), {"t\x1b]0;x\x07/", "t\x1b]0;x\x07/in\tname"});
  const std::string folder = tmp / "t\x1b]0;x\x07";
  const Result terminal = RunOnTerminal({"--paths", folder});
  EXPECT_EQ(0, terminal.status);
  EXPECT_EQ(tmp.path() + "/t\\e]0;x\\a/in\\tname\n", terminal.out);
  EXPECT_EQ(folder + "/in\tname\n", RunList({"--paths", folder}).out);
}

// What a recursive listing of a tree made by MakeEveryKindTree in `kinds` says on standard error:
// nothing as root, who may read every folder; for anyone else, the two folders locked against
// them.
std::vector<std::string> LockedFolderRefusals(const std::string& kinds) {
  if (geteuid() == 0) return {};
  return {"quellix-list: " + kinds + "/locked: Permission denied",
          "quellix-list: " + kinds + "/unsearchable: Permission denied"};
}

// Folder reads whose entries carry no type, as on file systems that keep none: each entry's
// kind then comes from its status, and the listing is the same, byte for byte.
TEST(QuellixList, EntriesWithoutATypeListTheSame) {
  TempDir tmp;
  const std::string root = tmp / "tree";
  MakeFolder(root);
  listing::testing::MakeEveryKindTree(root);
  MakeHostileTree(root + "/folder");
  listing::testing::MakeLinkChain(root, 45);
  const std::vector<std::string> option_sets[] = {
      {"--show=all", "-r"},     {"--show=files", "-r", "--full-path"},
      {"--show=folders", "-r"}, {"--show=all", "-r", "--full-path", "--size", "--date"},
      {"--show=all"},
  };
  for (const std::vector<std::string>& options : option_sets) {
    for (const char* top : {"", "/D0"}) {
      std::vector<std::string> arguments = options;
      arguments.push_back(root + top);
      SCOPED_TRACE(::testing::PrintToString(arguments));
      const Result typed = RunList(arguments);
      Start start;
      start.environment = {"LD_PRELOAD=" QLX_DIRENT_PRELOAD, "QLX_DIRENT_FAULT=unknown"};
      const Result untyped = RunList(arguments, start);
      const bool recursive = std::find(options.begin(), options.end(), "-r") != options.end();
      const std::vector<std::string> refusals =
          recursive && *top == '\0' ? LockedFolderRefusals(root) : std::vector<std::string>{};
      EXPECT_EQ(refusals.empty() ? 0 : 1, typed.status);
      EXPECT_EQ(refusals, SortedLines(typed.err));
      EXPECT_EQ(typed.status, untyped.status);
      EXPECT_EQ(typed.err, untyped.err);
      EXPECT_EQ(typed.out, untyped.out);
      EXPECT_NE("", typed.out);
    }
  }
}

// A drive whose every answer waits, at random, so that the walk reads ahead once it has waited
// long enough and the answers of its reading threads arrive out of order: the same bytes on
// standard output and error, and the same exit status, as from the drive that answers at once,
// also when reads fail part-way.
TEST(QuellixList, ADriveThatWaitsListsTheSame) {
  TempDir tmp;
  const std::string root = tmp / "tree";
  MakeFolder(root);
  listing::testing::MakeDeepTree(root, 60);
  MakeFolder(root + "/kinds");
  listing::testing::MakeEveryKindTree(root + "/kinds");
  MakeHostileTree(root + "/kinds/folder");
  listing::testing::MakeLinkChain(root, 45);
  const std::vector<std::string> option_sets[] = {
      {"--show=all", "-r"},
      {"--show=files", "-r", "--full-path"},
      {"--show=all", "-r", "--full-path", "--size", "--date"},
      {"--show=all", "-r", "-P", "--hidden", "--full-path", "--size"},
  };
  for (const char* fault : {"", "eio"}) {
    for (const std::vector<std::string>& options : option_sets) {
      std::vector<std::string> arguments = options;
      arguments.push_back(root);
      Start start;
      if (*fault != '\0') {
        start.environment = {"LD_PRELOAD=" QLX_DIRENT_PRELOAD,
                             std::string("QLX_DIRENT_FAULT=") + fault};
      }
      const Result at_once = RunList(arguments, start);
      EXPECT_NE("", at_once.out);
      for (const char* delay : {"1:1500", "2:1500"}) {
        SCOPED_TRACE(::testing::PrintToString(arguments) + " QLX_DIRENT_FAULT=" + fault +
                     " QLX_IO_DELAY=" + delay);
        Start slow = start;
        slow.environment = {"LD_PRELOAD=" QLX_DIRENT_PRELOAD,
                            std::string("QLX_DIRENT_FAULT=") + fault,
                            std::string("QLX_IO_DELAY=") + delay};
        const Result waited = RunList(arguments, slow);
        EXPECT_EQ(at_once.status, waited.status);
        EXPECT_EQ(at_once.err, waited.err);
        EXPECT_EQ(at_once.out, waited.out);
      }
    }
  }
}

// A read that fails part-way through a folder is no end of it: the entries read before stand,
// the folder is named with the system's reason, and the exit status says so.
TEST(QuellixList, ReadFailingPartWayIsReported) {
  TempDir tmp;
  const std::string root = tmp / "tree";
  MakeFolder(root);
  MakeTree(root, {"a.txt", "sub/", "sub/b.txt"});
  Start start;
  // Every folder's second read fails; the first gives all of a small folder's entries.
  start.environment = {"LD_PRELOAD=" QLX_DIRENT_PRELOAD, "QLX_DIRENT_FAULT=eio"};
  const Result result = RunList({"--show=all", "-r", root}, start);
  EXPECT_EQ(1, result.status);
  EXPECT_EQ((std::vector<std::string>{"a.txt", "b.txt", "sub/"}), SortedLines(result.out));
  EXPECT_EQ("quellix-list: " + root + ": Input/output error\nquellix-list: " + root +
                "/sub: Input/output error\n",
            result.err);
}

// Two file systems whose root folders share an inode number (every tmpfs root is inode 1): a
// link from one into the other's root leads to another folder, which is walked, while a link
// back to the first root is a cycle, which is not. Mounted in a user and mount namespace of
// their own, so that no privilege is needed and nothing outlives the test.
TEST(QuellixList, CycleGuardTellsFoldersOfTwoFileSystemsApart) {
  TempDir tmp;
  const std::string script = R"script(
set -e
cd "$1"
mkdir one two
mount -t tmpfs one one
mount -t tmpfs two two
[ "$(stat -c %i one)" = "$(stat -c %i two)" ] || { echo "roots differ in inode" >&2; exit 3; }
[ "$(stat -c %d one)" != "$(stat -c %d two)" ] || { echo "roots share a device" >&2; exit 3; }
mkdir two/inner
echo a > one/a.txt
echo b > two/inner/b.txt
ln -s "$1/two" one/to_two
ln -s "$1/one" two/to_one
ln -s .. two/inner/up
exec "$2" --show=all -r --full-path "$1/one"
)script";
  Start start;
  start.program = "/usr/bin/unshare";
  const Result result =
      RunList({"-rm", "/bin/sh", "-c", script, "sh", tmp.path(), QLX_LIST_BINARY}, start);
  EXPECT_EQ("", result.err);
  EXPECT_EQ(0, result.status);
  const std::string one = tmp / "one";
  EXPECT_EQ(SortedLines("a.txt\t" + one + "/a.txt\n" +               //
                        "to_two/\t" + one + "/to_two\n" +            //
                        "inner/\t" + one + "/to_two/inner\n" +       //
                        "to_one/\t" + one + "/to_two/to_one\n" +     //
                        "b.txt\t" + one + "/to_two/inner/b.txt\n" +  //
                        "up/\t" + one + "/to_two/inner/up\n"),
            SortedLines(result.out));
}

// quellix-list with `arguments` and at most `limit` descriptors (ulimit -n): those this process
// was given beyond the standard three are closed first, so that exactly `limit` - 3 are left to
// spare.
Result RunWithDescriptors(int limit, const std::vector<std::string>& arguments) {
  std::vector<std::string> limited_arguments = {
      "-c",
      "for fd in /proc/$$/fd/*; do n=${fd##*/}; [ \"$n\" -gt 2 ] && eval \"exec $n>&-\"; "
      "done; ulimit -n " +
          std::to_string(limit) + " && exec \"$0\" \"$@\"",
      QLX_LIST_BINARY};
  limited_arguments.insert(limited_arguments.end(), arguments.begin(), arguments.end());
  Start start;
  start.program = "/bin/bash";
  return RunList(limited_arguments, start);
}

// With almost no descriptors to spare (ulimit -n 5: two beyond the standard three) the walk
// gives back every folder it keeps and opens folders by their paths: it lists what it lists
// with descriptors to spare, byte for byte, deep trees and link chains included.
TEST(QuellixList, FewDescriptorsListTheSame) {
  TempDir tmp;
  const std::string root = tmp / "tree";
  MakeFolder(root);
  listing::testing::MakeDeepTree(root, 80);
  MakeFolder(root + "/kinds");
  listing::testing::MakeEveryKindTree(root + "/kinds");
  listing::testing::MakeLinkChain(root, 45);
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{"--show=all", "-r", "--full-path"},
        std::vector<std::string>{"--show=all", "-r", "--size", "--date"}}) {
    for (const std::string& top : {root, root + "/D0"}) {
      std::vector<std::string> arguments = options;
      arguments.push_back(top);
      SCOPED_TRACE(::testing::PrintToString(arguments));
      const Result plenty = RunList(arguments);
      const Result limited = RunWithDescriptors(5, arguments);
      const std::vector<std::string> refusals =
          top == root ? LockedFolderRefusals(root + "/kinds") : std::vector<std::string>{};
      EXPECT_EQ(refusals.empty() ? 0 : 1, plenty.status);
      EXPECT_EQ(refusals, SortedLines(plenty.err));
      EXPECT_EQ(plenty.status, limited.status);
      EXPECT_EQ(plenty.err, limited.err);
      EXPECT_EQ(plenty.out, limited.out);
      EXPECT_NE("", plenty.out);
    }
  }
}

// One descriptor left beyond the standard three (ulimit -n 4): no folder can be kept, nor one
// opened relative to another; each is opened by its path, and a plain tree lists the same.
TEST(QuellixList, OneDescriptorLeftOpensFoldersByTheirPaths) {
  TempDir tmp;
  const std::string root = tmp / "tree";
  MakeFolder(root);
  MakeTree(root, {"a/", "a/one.txt", "a/b/", "a/b/two.txt", "a/b/c/", "a/b/c/three.txt", "d/",
                  "d/four.txt", "five.txt"});
  const std::vector<std::string> arguments = {"--show=all", "-r", "--full-path", root};
  const Result plenty = RunList(arguments);
  const Result limited = RunWithDescriptors(4, arguments);
  EXPECT_EQ(0, plenty.status);
  EXPECT_EQ(9u, SortedLines(plenty.out).size());
  EXPECT_EQ(plenty.status, limited.status);
  EXPECT_EQ(plenty.err, limited.err);
  EXPECT_EQ(plenty.out, limited.out);
}

}  // namespace
}  // namespace qlx::cli

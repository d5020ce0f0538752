#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "listing/list_folder.h"
#include "listing/local_time.h"
#include "tests/listing/walk_support.h"
#include "tests/support/temp_tree.h"

extern char** environ;

namespace qlx::cli {
namespace {

using qlx::listing::LineFields;
using qlx::listing::ShowMode;
using qlx::testing::MakeFifo;
using qlx::testing::MakeFolder;
using qlx::testing::MakeLink;
using qlx::testing::MakeSparseFile;
using qlx::testing::MakeTree;
using qlx::testing::TempDir;

struct Result {
  int status = -1;  ///< exit status, or 128 + signal
  std::string out;
  std::string err;
};

std::string ReadFile(const std::string& path) {
  std::string content;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("open " + path);
  char buffer[65536];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      close(fd);
      throw std::runtime_error("read " + path);
    }
    content.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return content;
}

// Runs quellix-list with `arguments`. Standard output goes to `stdout_path` (a file in a scratch
// folder unless given) or, with `stdout_fd` >= 0, to that descriptor.
Result RunList(const std::vector<std::string>& arguments, const std::string& working_folder = "",
           const std::string& stdout_path = "", int stdout_fd = -1) {
  TempDir scratch;
  const std::string out_path = stdout_path.empty() ? scratch / "out" : stdout_path;
  const std::string err_path = scratch / "err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdout_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, stdout_fd, STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (!working_folder.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, working_folder.c_str());
  }
  std::vector<char*> argv;
  std::string program = QLX_LIST_BINARY;
  argv.push_back(program.data());
  std::vector<std::string> copies = arguments;
  for (std::string& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("posix_spawn " + program);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  Result result;
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (stdout_fd < 0 && stdout_path.empty()) result.out = ReadFile(out_path);
  result.err = ReadFile(err_path);
  return result;
}

// What the window's memo would hold: every line followed by a line feed.
std::string InProcess(const std::string& folder, ShowMode show, bool recursive,
                      LineFields fields) {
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
  MakeTree(root, {"tab\there", "line\nfeed", "back\\slash", "\xff\xfe\x80 bad", "~", "-x",
                  "..notes", ".hidden", ".git/", ".git/config", "empty", "sized=0123456789",
                  "dir\twith/", "dir\twith/in\nner=abc", "dir\twith/sub/", "dir\twith/sub/deep",
                  "dir\twith/sub/up->../..", "links/", "links/to_dir->../dir\twith",
                  "links/to_file->../sized", "links/dangling->nowhere", "spaces in name/",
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
        const LineFields fields{.full_path = (bits & 1) != 0, .size = (bits & 2) != 0,
                                .date = (bits & 4) != 0};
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
  EXPECT_EQ(InProcess(root, ShowMode::kFilesAndFolders, false, {}), RunList({"--show=folders", "--show=all", root}).out)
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
  const std::string expected = InProcess(root, ShowMode::kFilesAndFolders, true, {.full_path = true, .size = true});
  ASSERT_GT(expected.size(), 600u * 1024);
  const Result result = RunList({"--show=all", "--recursive", "--full-path", "--size", root});
  EXPECT_EQ(0, result.status);
  EXPECT_TRUE(expected == result.out) << "outputs differ; sizes " << expected.size() << " and "
                                      << result.out.size();
}

TEST(QuellixList, RelativeFolderAndDoubleDash) {
  TempDir tmp;
  MakeTree(tmp.path(), {"-x/", "-x/in.txt", "~/", "~/t.txt"});
  char* resolved = realpath(tmp.path().c_str(), nullptr);
  ASSERT_NE(nullptr, resolved);
  const std::string cwd = resolved;
  free(resolved);
  struct Case {
    std::vector<std::string> arguments;
    std::string out;
  };
  const Case cases[] = {
      {{"--full-path", "--", "-x"}, "in.txt\t" + cwd + "/-x/in.txt\n"},
      {{"--", "-x/"}, "in.txt\n"},
      {{"--full-path", "~"}, "t.txt\t" + cwd + "/~/t.txt\n"},
      {{"--", "--full-path", "~"}, ""},  // after "--" an option text is a folder: two folders
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    const Result result = RunList(c.arguments, tmp.path());
    if (c.out.empty()) {
      EXPECT_EQ(2, result.status);
      EXPECT_NE(std::string::npos, result.err.find("usage: quellix-list"));
    } else {
      EXPECT_EQ(0, result.status);
      EXPECT_EQ(c.out, result.out);
    }
  }
}

TEST(QuellixList, RefusalsAndUsageErrors) {
  TempDir tmp;
  MakeTree(tmp.path(), {"folder/", "file.txt", "dangling->nowhere"});
  const std::string kUnknown = "Unable to locate the selected directory!\n";
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    int status;
    std::string err;  ///< exact, or the text that must start it when `prefix`
    bool prefix;
  };
  const Case cases[] = {
      {"empty folder text", {""}, 2, "Please choose a folder first.\n", false},
      {"empty folder text with options", {"--recursive", "--", ""}, 2,
       "Please choose a folder first.\n", false},
      {"missing folder", {tmp / "nothing"}, 2, kUnknown, false},
      {"regular file", {tmp / "file.txt"}, 2, kUnknown, false},
      {"dangling link", {tmp / "dangling"}, 2, kUnknown, false},
      {"only spaces is a text, not empty", {"   "}, 2, kUnknown, false},
      {"no folder", {"--recursive"}, 2, "quellix-list: missing FOLDER\nusage: ", true},
      {"no arguments", {}, 2, "quellix-list: missing FOLDER\nusage: ", true},
      {"two folders", {tmp / "folder", tmp / "folder"}, 2,
       "quellix-list: more than one FOLDER given\nusage: ", true},
      {"unknown option", {"--sorted", tmp / "folder"}, 2,
       "quellix-list: unknown option '--sorted'\nusage: ", true},
      {"option without --", {"-x"}, 2, "quellix-list: unknown option '-x'\nusage: ", true},
      {"unknown show value", {"--show=everything", tmp / "folder"}, 2,
       "quellix-list: unknown --show value '--show=everything'\nusage: ", true},
      {"show without value", {"--show", tmp / "folder"}, 2,
       "quellix-list: unknown option '--show'\nusage: ", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result result = RunList(c.arguments);
    EXPECT_EQ(c.status, result.status);
    EXPECT_EQ("", result.out);
    if (c.prefix) {
      EXPECT_EQ(c.err, result.err.substr(0, c.err.size()));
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

TEST(QuellixList, HelpExplainsEveryOption) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--help"}, {"--recursive", "--help", "/"}, {"--bogus", "--help"}}) {
    SCOPED_TRACE(arguments.front());
    const Result result = RunList(arguments);
    EXPECT_EQ(0, result.status);
    EXPECT_EQ("", result.err);
    for (const char* word : {"usage: quellix-list", "--show=files", "--show=folders",
                             "--show=all", "--show=none", "--recursive", "--full-path", "--size",
                             "--date", "--help", "Exit status"}) {
      EXPECT_NE(std::string::npos, result.out.find(word)) << word;
    }
  }
  EXPECT_EQ(2, RunList({"--", "--help"}).status) << "after --, --help names a folder";
}

TEST(QuellixList, WriteFailureIsAnErrorNeverASilentSuccess) {
  TempDir tmp;
  MakeTree(tmp.path(), {"a.txt", "b.txt"});
  {
    SCOPED_TRACE("full device");
    const Result result = RunList({tmp.path()}, "", "/dev/full");
    EXPECT_EQ(1, result.status);
    EXPECT_NE(std::string::npos, result.err.find("cannot write the listing"));
  }
  {
    SCOPED_TRACE("reader gone");
    int channel[2];
    ASSERT_EQ(0, pipe2(channel, O_CLOEXEC));
    close(channel[0]);
    const Result result = RunList({tmp.path()}, "", "", channel[1]);
    close(channel[1]);
    EXPECT_EQ(1, result.status) << "a signal death shows as 128 + signal";
    EXPECT_NE(std::string::npos, result.err.find("cannot write the listing"));
  }
  {
    SCOPED_TRACE("help to a full device");
    EXPECT_EQ(1, RunList({"--help"}, "", "/dev/full").status);
  }
}

}  // namespace
}  // namespace qlx::cli

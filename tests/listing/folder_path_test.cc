#include "listing/folder_path.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>

#include "tests/support/temp_tree.h"

namespace qlx::listing {
namespace {

using qlx::testing::MakeFolder;
using qlx::testing::ScopedWorkingFolder;
using qlx::testing::TempDir;

// One row per folder text: its normalized folder path, and its absolute form against the
// working folder /home/user. Every caller that resolves a folder text (the walker, the List
// command, the folder button, quellix-list) takes it from these two functions.
TEST(FolderPathRules, NormalizeAndResolveOnTheTextAlone) {
  struct Case {
    const char* text;
    const char* normalized;
    const char* resolved;
  };
  const Case cases[] = {
      {"/home//user///docs/", "/home/user/docs", "/home/user/docs"},
      {"docs/", "docs", "/home/user/docs"},
      {"docs", "docs", "/home/user/docs"},
      {"/", "", "/"},
      {"//", "", "/"},
      {"///", "", "/"},
      {"//a", "/a", "/a"},
      {"a////", "a", "/home/user/a"},
      {"/home/user/./docs/../misc/", "/home/user/./docs/../misc", "/home/user/misc"},
      {"/home/user/./docs/../misc/a.txt", "/home/user/./docs/../misc/a.txt",
       "/home/user/misc/a.txt"},
      {"~//back\\slash//", "~/back\\slash", "/home/user/~/back\\slash"},
      {".", ".", "/home/user"},
      {"..", "..", "/home"},
      {"../other", "../other", "/home/other"},
      {"../../../../etc", "../../../../etc", "/etc"},
      {"./a/../b", "./a/../b", "/home/user/b"},
      {"a b/ c", "a b/ c", "/home/user/a b/ c"},
      {" x ", " x ", "/home/user/ x "},
      {"/usr/./share/.", "/usr/./share/.", "/usr/share"},
      {"/usr/lib/../share", "/usr/lib/../share", "/usr/share"},
      {"/a/b/../../../../c", "/a/b/../../../../c", "/c"},
      {"/../etc", "/../etc", "/etc"},
      {"/..", "/..", "/"},
      {"/.", "/.", "/"},
      {"/./..", "/./..", "/"},
      {"link/..", "link/..", "/home/user"},
      {"/a/..b/.c/.../x..", "/a/..b/.c/.../x..", "/a/..b/.c/.../x.."},
      {"/a/\xff\xfe/\t/\n", "/a/\xff\xfe/\t/\n", "/a/\xff\xfe/\t/\n"},
      {"", "", "/home/user"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.normalized, NormalizeFolderPath(c.text));
    EXPECT_EQ(c.resolved, ResolvePath(c.text, "/home/user"));
  }
  EXPECT_EQ("/docs/notes.txt", ResolvePath("docs/notes.txt", "/"));
  EXPECT_EQ("/etc", ResolvePath("../../etc", "/"));
}

// The rule as users know it: delete one character where the first "//" begins until none is
// left, then one trailing "/".
std::string NormalizeSlowly(std::string text) {
  for (std::size_t at; (at = text.find("//")) != std::string::npos;) text.erase(at, 1);
  if (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

// Calls `check` with every text of one to eight bytes made of "/", "a" and ".".
template <typename Check>
void ForEveryShortText(Check check) {
  const char alphabet[] = {'/', 'a', '.'};
  for (int length = 1; length <= 8; ++length) {
    int combinations = 1;
    for (int i = 0; i < length; ++i) combinations *= 3;
    for (int code = 0; code < combinations; ++code) {
      std::string text;
      for (int i = 0, rest = code; i < length; ++i, rest /= 3) text.push_back(alphabet[rest % 3]);
      check(text);
    }
  }
}

TEST(FolderPathRules, NormalizeAgreesWithTheStepwiseRuleOnEveryShortText) {
  ForEveryShortText([](const std::string& text) {
    ASSERT_EQ(NormalizeSlowly(text), NormalizeFolderPath(text)) << "text: " << text;
  });
}

// A path already resolved is one that resolving leaves as it is: the walk takes such a path as
// it is, and resolves any other.
TEST(FolderPathRules, ResolvedPathsAreThoseThatResolveToThemselves) {
  struct Case {
    const char* text;
    bool resolved;
  };
  const Case cases[] = {
      {"/", true},       {"/usr", true},         {"/usr/share", true}, {"/a/..b/.c/...", true},
      {"", false},       {"usr", false},         {".", false},         {"//", false},
      {"/usr/", false},  {"/usr//share", false}, {"/./usr", false},    {"/usr/..", false},
      {"/usr/.", false}, {"~/x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.resolved, IsResolvedPath(c.text));
  }
  ForEveryShortText([](const std::string& text) {
    ASSERT_EQ(text.front() == '/' && ResolvePath(text, "") == text, IsResolvedPath(text))
        << "text: " << text;
  });
}

std::string Getcwd() {
  char* current = getcwd(nullptr, 0);
  if (current == nullptr) throw std::runtime_error("getcwd");
  std::string result = current;
  std::free(current);
  return result;
}

class PwdGuard {
 public:
  explicit PwdGuard(const char* value) {
    if (const char* old = std::getenv("PWD")) saved_ = old;
    setenv("PWD", value, 1);
  }
  ~PwdGuard() {
    if (saved_) {
      setenv("PWD", saved_->c_str(), 1);
    } else {
      unsetenv("PWD");
    }
  }

 private:
  std::optional<std::string> saved_;
};

// The working folder is the one the system gives: $PWD may name it through a link, or name a
// folder the process has long left.
TEST(FolderPathRules, ExpandPathUsesTheSystemsWorkingFolderNeverPwd) {
  TempDir tmp;
  MakeFolder(tmp / "real");
  MakeFolder(tmp / "real/docs");
  qlx::testing::MakeLink("real/docs", tmp / "link");
  ScopedWorkingFolder in_link(tmp / "link");
  PwdGuard pwd((tmp / "link").c_str());
  const std::string cwd = Getcwd();
  ASSERT_TRUE(cwd.ends_with("/real/docs")) << cwd;
  EXPECT_EQ(cwd, WorkingFolder());
  EXPECT_EQ(cwd + "/notes.txt", ExpandPath("notes.txt"));
  EXPECT_EQ(cwd.substr(0, cwd.size() - 5) + "/x", ExpandPath("../x"));
  EXPECT_EQ("/etc", ExpandPath("/etc/."));
  EXPECT_EQ(cwd, ExpandPath(""));
}

TEST(FolderPathRules, RemovedWorkingFolderLeavesRelativeTextsUnresolved) {
  TempDir tmp;
  MakeFolder(tmp / "gone");
  ScopedWorkingFolder in_gone(tmp / "gone");
  ASSERT_EQ(0, rmdir((tmp / "gone").c_str()));
  PwdGuard pwd(tmp.path().c_str());
  EXPECT_EQ(std::nullopt, WorkingFolder());
  for (const char* text : {".", "sub", "..", ""}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(std::nullopt, ExpandPath(text));
  }
  EXPECT_EQ("/etc", ExpandPath("/etc"));
}

}  // namespace
}  // namespace qlx::listing

/*
 * Checks how a folder text in UTF-8 becomes the bytes of a path when the locale names another
 * character set. Three tests call the steps directly: CharsetIsUtf8 on a charset name,
 * LocaleCharsetFromEnvironment on three variable values, and ConvertFromUtf8 on a text. The last
 * test checks them joined, through FolderExists and a listing, in processes of its own: RunProbe
 * starts this binary again with a list of steps in its environment, the initializer of kRunAsProbe
 * runs them and writes the answers, and the test compares that output.
 */
#include "listing/folder_text.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "listing/folder_exists.h"
#include "listing/list_folder.h"
#include "listing/listing_line.h"
#include "listing/locate_folder.h"
#include "tests/support/temp_tree.h"

namespace qlx::listing {
namespace {

using qlx::testing::ChildOutcome;
using qlx::testing::MakeFile;
using qlx::testing::MakeFolder;
using qlx::testing::RunInChild;
using qlx::testing::TempDir;

// The character-set decision is taken once per process, so checks of it need a process in
// which FolderExists has never run: this binary started again with the variable below holding
// steps, one a line: "set NAME=VALUE" sets a variable, "unset NAME" removes one, "list TEXT"
// writes the lines that listing the folder text TEXT gives, each in brackets ("-" when the text
// is not located), any other line is a path whose FolderExists answer ("1" or "0") goes to
// standard output. It runs before
// main, so nothing else in the process can have asked first.
constexpr const char* kProbeVariable = "QLX_FOLDER_EXISTS_PROBE";

// In a normal test run the variable is unset, and the lambda returns false at once so that main
// goes on to the tests. In a probe it never returns: _exit ends the process first, and no test
// runs there.
const bool kRunAsProbe = [] {
  const char* steps = std::getenv(kProbeVariable);
  if (steps == nullptr) return false;
  std::string answers;
  std::string_view rest = steps;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view step = rest.substr(0, end);
    // The text after the newline is what remains; a last step without a newline leaves nothing.
    // Without this case, npos + 1 would wrap to 0 and the same step would run forever.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (step.starts_with("set ")) {
      const std::string assignment(step.substr(4));
      const std::size_t equals = assignment.find('=');
      setenv(assignment.substr(0, equals).c_str(), assignment.substr(equals + 1).c_str(), 1);
    } else if (step.starts_with("unset ")) {
      unsetenv(std::string(step.substr(6)).c_str());
    } else if (step.starts_with("list ")) {
      // The List command's path: the text's bytes located, then walked.
      const std::optional<std::string> folder = LocateFolder(FolderTextBytes(step.substr(5)));
      if (!folder) {
        answers += "-";
        continue;
      }
      // Gathers the listing in memory: line is rebuilt for each entry, and text grows by
      // "[inner.txt]" and the like, so a folder without entries adds nothing, unlike the "-" of a
      // text not located.
      struct Lines final : LineSink {
        void Append(const LineParts& parts) override {
          BuildListingLine(line, parts);
          text += "[" + line + "]";
        }
        std::string line;
        std::string text;
      } lines;
      ListChoices choices;
      choices.show = ShowMode::kFilesAndFolders;
      ListFolder(*folder, choices, lines);
      answers += lines.text;
    } else {
      answers += FolderExists(step) ? '1' : '0';
    }
  }
  // A short write counts as a failure: exit status 1 makes RunProbe throw rather than compare a
  // cut answer.
  const bool written =
      write(STDOUT_FILENO, answers.data(), answers.size()) == static_cast<ssize_t>(answers.size());
  _exit(written ? 0 : 1);
}();

// Starts this binary as a probe with only `environment` set; returns what it answered.
std::string RunProbe(std::vector<std::string> environment, const std::string& steps) {
  // Goes into the by-value copy before the pointers below are taken, as a push_back may move the
  // strings and leave envp dangling.
  environment.push_back(std::string(kProbeVariable) + "=" + steps);
  std::vector<char*> envp;
  for (std::string& variable : environment) envp.push_back(variable.data());
  envp.push_back(nullptr);
  const ChildOutcome probe = RunInChild([&envp]() -> std::string {
    // This link names the running binary, so the probe holds the same code whatever path the test
    // was started by.
    char program[] = "/proc/self/exe";
    char* argv[] = {program, nullptr};
    // execve returns only when it fails; 127 then reaches the status check below.
    execve(program, argv, envp.data());
    _exit(127);
  });
  if (!probe.exited || probe.status != 0) {
    throw std::runtime_error("probe failed with status " + std::to_string(probe.status) +
                             ", signal " + std::to_string(probe.signal));
  }
  return probe.output;
}

TEST(FolderExistsCharset, Utf8Names) {
  struct Case {
    const char* part;
    bool utf8;
  };
  // The whole name must match, in either letter case and with or without the hyphen: a trailing
  // space or "@euro" already makes it another charset.
  const Case cases[] = {
      {"UTF-8", true},   {"utf-8", true}, {"Utf-8", true},       {"UTF8", true},
      {"utf8", true},    {"uTf8", true},  {"UTF-16", false},     {"UTF_8", false},
      {"UTF-8 ", false}, {"", false},     {"ISO-8859-1", false}, {"UTF-8@euro", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.part);
    EXPECT_EQ(c.utf8, CharsetIsUtf8(c.part));
  }
}

TEST(FolderExistsCharset, LocaleFromEnvironment) {
  struct Case {
    const char* name;
    const char* lc_all;
    const char* lc_messages;
    const char* lang;
    std::optional<std::string> charset;
  };
  // The first non-empty variable in the order LC_ALL, LC_MESSAGES, LANG decides alone: "C" has no
  // charset part, yet LANG is not asked. An empty optional means that no other charset was named,
  // while "de_DE." gives an empty charset name, which is a different answer.
  const Case cases[] = {
      {"none set", nullptr, nullptr, nullptr, std::nullopt},
      {"all empty", "", "", "", std::nullopt},
      {"LANG only", nullptr, nullptr, "de_DE.ISO-8859-1", "ISO-8859-1"},
      {"LC_MESSAGES before LANG", nullptr, "fr_FR.ISO-8859-15", "de_DE.UTF-8", "ISO-8859-15"},
      {"LC_ALL before both", "ru_RU.KOI8-R", "fr_FR.ISO-8859-15", "de_DE.UTF-8", "KOI8-R"},
      {"empty LC_ALL is passed over", "", "fr_FR.ISO-8859-15", nullptr, "ISO-8859-15"},
      {"first non-empty is UTF-8", "en_US.UTF-8", nullptr, "de_DE.ISO-8859-1", std::nullopt},
      {"first non-empty is utf8", nullptr, "en_US.utf8", "de_DE.ISO-8859-1", std::nullopt},
      {"first non-empty has no dot", "C", nullptr, "de_DE.ISO-8859-1", std::nullopt},
      {"POSIX", nullptr, nullptr, "POSIX", std::nullopt},
      {"part after the first dot", nullptr, nullptr, "x.ISO-8859-1.extra", "ISO-8859-1.extra"},
      {"modifier stays part of it", nullptr, nullptr, "de_DE.ISO-8859-15@euro", "ISO-8859-15@euro"},
      {"nothing after the dot", nullptr, nullptr, "de_DE.", ""},
      {"dot first", nullptr, nullptr, ".UTF8", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.charset, LocaleCharsetFromEnvironment(c.lc_all, c.lc_messages, c.lang));
  }
}

TEST(FolderExistsCharset, ConversionFromUtf8) {
  struct Case {
    const char* name;
    std::string text;
    std::string charset;
    std::string expected;
  };
  // Each character the charset lacks, and each malformed piece, becomes one "?": the three bytes
  // of the euro sign give one, the cut-off e2 82 gives one, two stray 80 bytes give two. After the
  // lone c3 the x is kept.
  const Case cases[] = {
      {"ASCII stays", "plain/path", "ISO-8859-1", "plain/path"},
      {"empty", "", "ISO-8859-1", ""},
      {"e acute", "caf\xc3\xa9", "ISO-8859-1", "caf\xe9"},
      {"lower-case charset name", "caf\xc3\xa9", "iso-8859-1", "caf\xe9"},
      {"euro sign absent", "x\xe2\x82\xac", "ISO-8859-1", "x?"},
      {"euro sign present", "x\xe2\x82\xac", "ISO-8859-15", "x\xa4"},
      {"one ? per character", "\xe6\x97\xa5\xe6\x9c\xac.d", "ISO-8859-1", "??.d"},
      {"four-byte character", "a\xf0\x9f\x98\x80z", "ISO-8859-1", "a?z"},
      {"mixed", "\xc3\xa9\xe2\x82\xac\xc3\xbc", "ISO-8859-1", "\xe9?\xfc"},
      {"invalid byte",
       "a\xff"
       "b",
       "ISO-8859-1", "a?b"},
      {"lead byte without its continuation", "\xc3x", "ISO-8859-1", "?x"},
      {"cut off at the end", "ab\xe2\x82", "ISO-8859-1", "ab?"},
      {"stray continuation bytes", "\x80\x80", "ISO-8859-1", "??"},
      {"long text grows the buffer", std::string(100, '\xc3') + "", "ISO-8859-1",
       std::string(100, '?')},
      {"unknown charset leaves the bytes", "caf\xc3\xa9", "NO-SUCH-CHARSET", "caf\xc3\xa9"},
      {"empty charset leaves the bytes", "caf\xc3\xa9", "", "caf\xc3\xa9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    errno = 4242;
    EXPECT_EQ(c.expected, ConvertFromUtf8(c.text, c.charset));
    EXPECT_EQ(4242, errno);
  }
}

TEST(FolderExistsCharset, DecisionTakenOnFirstCallAndKept) {
  TempDir tmp;
  // The folder names hold raw bytes, so the charset decides which are found: under ISO-8859-1 the
  // asked bytes c3 a9 become e9 and reach this folder, while the c3 af of the next one would
  // become ef and miss it.
  const std::string latin1_folder = tmp / "caf\xe9";     // "café" in ISO-8859-1
  const std::string utf8_folder = tmp / "na\xc3\xafve";  // "naïve" in UTF-8
  const std::string question_folder = tmp / "price?";    // what "price€" becomes in Latin-1
  MakeFolder(latin1_folder);
  MakeFolder(utf8_folder);
  MakeFolder(question_folder);
  MakeFile(latin1_folder + "/inner.txt");
  MakeFile(utf8_folder + "/from_utf8.txt");
  MakeFile(question_folder + "/from_question.txt");
  const std::string ask_cafe = tmp / "caf\xc3\xa9";
  const std::string ask_naive = utf8_folder;
  const std::string ask_price = tmp / "price\xe2\x82\xac";
  const std::string ask_ascii = tmp.path();

  struct Case {
    const char* name;
    std::vector<std::string> environment;
    std::vector<std::string> steps;
    std::string expected;
  };
  // In the row that keeps UTF-8, ask_ascii gives 1 and fixes the choice; the later ISO-8859-1
  // setting is ignored, so ask_cafe gives 0 and ask_naive 1. Deciding again would give "110" and
  // not "101".
  const Case cases[] = {
      {"no locale variables: UTF-8, no conversion", {}, {ask_cafe, ask_naive, ask_price}, "010"},
      {"ISO-8859-1 converts, \"?\" for what it lacks",
       {"LC_ALL=en_US.ISO-8859-1"},
       {ask_cafe, ask_naive, ask_price, ask_ascii},
       "1011"},
      {"LANG alone decides", {"LANG=de_DE.iso-8859-1"}, {ask_cafe, ask_naive}, "10"},
      {"LC_ALL wins over LANG",
       {"LC_ALL=C.UTF-8", "LANG=de_DE.ISO-8859-1"},
       {ask_cafe, ask_naive},
       "01"},
      {"empty LC_ALL passed over for LC_MESSAGES",
       {"LC_ALL=", "LC_MESSAGES=fr_FR.ISO-8859-1", "LANG=C.UTF-8"},
       {ask_cafe, ask_naive},
       "10"},
      {"unknown character set: bytes as they are",
       {"LC_ALL=xx_XX.NO-SUCH-CHARSET"},
       {ask_cafe, ask_naive},
       "01"},
      {"taken at the first call, not at start",
       {"LC_ALL=C.UTF-8"},
       {"set LC_ALL=en_US.ISO-8859-1", ask_cafe, ask_naive},
       "10"},
      {"UTF-8 kept after the environment changes",
       {"LC_ALL=C.UTF-8"},
       {ask_ascii, "set LC_ALL=en_US.ISO-8859-1", ask_cafe, ask_naive},
       "101"},
      {"the walk opens the bytes the test accepted",
       {"LC_ALL=en_US.ISO-8859-1"},
       {"list " + ask_cafe, "list " + ask_price, "list " + ask_naive},
       "[inner.txt][from_question.txt]-"},
      {"UTF-8 walks the text as it is",
       {"LC_ALL=C.UTF-8"},
       {"list " + ask_cafe, "list " + ask_naive},
       "-[from_utf8.txt]"},
      {"ISO-8859-1 kept after the environment changes",
       {"LC_ALL=en_US.ISO-8859-1"},
       {ask_ascii, "unset LC_ALL", "set LANG=C.UTF-8", ask_cafe, ask_naive},
       "110"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string steps;
    for (const std::string& step : c.steps) steps += step + "\n";
    // Each row gets a new process, since a decision once taken would carry over to the next.
    EXPECT_EQ(c.expected, RunProbe(c.environment, steps));
  }
}
}  // namespace
}  // namespace qlx::listing

// The real build/quellix as a child process under the test's X server: how each way of ending
// it shows in its exit status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/x_client.h"
#include "tests/support/temp_tree.h"

namespace qlx::testing {
namespace {

using namespace std::chrono_literals;

/// Runs a shell command and returns what it printed, without the final line feed.
std::string Capture(const std::string& command) {
  // A shell that could not start and a command that printed nothing both come back as an empty
  // string, so a caller can't tell the two apart.
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  // Waits for the command to end, so what an xdotool call does is sent before Capture returns. The
  // command's own exit status is dropped.
  pclose(pipe);
  while (!output.empty() && output.back() == '\n') output.pop_back();
  return output;
}

/// One run of the program, its standard error kept in a file.
class Quellix {
 public:
  /// `environment`: NAME=VALUE to set, or NAME= to remove.
  explicit Quellix(const std::vector<std::string>& environment) {
    stderr_path_ = dir_ / "stderr";
    // The parent leaves the constructor at once, with the program perhaps not yet running, so a
    // test has to wait for a window or for the exit before it looks at anything.
    pid_ = fork();
    if (pid_ == 0) {
      for (const std::string& setting : environment) {
        // Only the first "=" splits: "ASAN_OPTIONS=verify_asan_link_order=0" sets ASAN_OPTIONS to
        // "verify_asan_link_order=0". "DISPLAY=" leaves an empty value and so removes DISPLAY; a
        // variable can't be set to an empty text this way.
        std::size_t equals = setting.find('=');
        std::string name = setting.substr(0, equals);
        std::string value = setting.substr(equals + 1);
        if (value.empty()) {
          unsetenv(name.c_str());
        } else {
          setenv(name.c_str(), value.c_str(), 1);
        }
      }
      // Done before execl, since descriptor 2 stays open across it: the file then also catches
      // what the dynamic loader prints before main.
      int err = open(stderr_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(err, STDERR_FILENO);
      execl(QLX_QUELLIX_BINARY, QLX_QUELLIX_BINARY, static_cast<char*>(nullptr));
      // Reached only when execl fails. _exit, unlike exit, doesn't run the exit handlers or flush
      // the stdio buffers that the child copied from the test process.
      _exit(127);
    }
  }

  ~Quellix() {
    // Once status_ is set the process has been reaped and its id may belong to another one, so it
    // must not be signalled. Otherwise the wait after the kill leaves no zombie, and the process
    // is gone before dir_ is destroyed.
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  /// The id of this process's visible window titled `title`, waiting for it to appear.
  std::optional<unsigned long> WaitForWindow(const std::string& title) {
    for (auto deadline = std::chrono::steady_clock::now() + 20s;
         std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(100ms)) {
      // The title is used as a regular expression between ^ and $, so "Quellix" finds the error
      // dialog but not the main window "Quellix 2".
      std::string found = Capture("xdotool search --all --onlyvisible --pid " +
                                  std::to_string(pid_) + " --name '^" + title + "$' 2>/dev/null");
      // xdotool prints one id to a line and the first is taken. With a single id there is no line
      // feed left, find gives npos and substr keeps the whole text.
      if (!found.empty()) return std::stoul(found.substr(0, found.find('\n')));
      // A program that has ended will show no window, so the test fails now and not after the full
      // 20 s.
      if (Exited()) return std::nullopt;
    }
    return std::nullopt;
  }

  // waitpid hands out an exit status once only, so it is kept in status_ and later calls answer
  // from there. While the process runs, WNOHANG makes waitpid return 0 and status_ stays empty.
  bool Exited() {
    if (status_) return true;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
    return status_.has_value();
  }

  /// The exit status, or -1 when the process did not end by itself within 20 s or was killed.
  int WaitForExit() {
    for (auto deadline = std::chrono::steady_clock::now() + 20s;
         std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(50ms)) {
      if (Exited()) return WIFEXITED(*status_) ? WEXITSTATUS(*status_) : -1;
    }
    return -1;
  }

  // Reads the file anew at each call and gives what has been written so far; it is complete only
  // after the program has ended.
  std::string Stderr() const {
    std::ifstream in(stderr_path_);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  pid_t pid() const { return pid_; }

 private:
  TempDir dir_;
  std::string stderr_path_;
  pid_t pid_ = -1;
  std::optional<int> status_;
};

void Key(unsigned long window, const char* key) {
  Capture("xdotool key --window " + std::to_string(window) + " " + key);
}

class ExitStatusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no program is started
    // without a display.
    ASSERT_TRUE(DisplayReachable()) << "these tests need an X server (scripts/with-xvfb)";
  }
};

TEST_F(ExitStatusTest, ShowsTheWindowAndEndsWithZeroWhenClosed) {
  Quellix quellix({});
  std::optional<unsigned long> window = quellix.WaitForWindow("Quellix 2");
  ASSERT_TRUE(window) << quellix.Stderr();
  std::string geometry = Capture("xdotool getwindowgeometry " + std::to_string(*window));
  EXPECT_NE(std::string::npos, geometry.find("Position: 50,50")) << geometry;
  EXPECT_NE(std::string::npos, geometry.find("Geometry: 530x400")) << geometry;
  ASSERT_TRUE(SendCloseRequest(*window));
  EXPECT_EQ(0, quellix.WaitForExit()) << quellix.Stderr();
}

TEST_F(ExitStatusTest, QuitEndsWithZero) {
  Quellix quellix({});
  std::optional<unsigned long> window = quellix.WaitForWindow("Quellix 2");
  ASSERT_TRUE(window) << quellix.Stderr();
  // The middle of Quit, in window coordinates.
  Capture("xdotool mousemove --window " + std::to_string(*window) + " 485 52 click 1");
  EXPECT_EQ(0, quellix.WaitForExit()) << quellix.Stderr();
}

// The form fault strikes after GTK is initialised, so there is a display to show a dialog on. The
// key decides the status: Return gives 217, Escape gives 0. Each row needs a process of its own,
// as answering ends it.
TEST_F(ExitStatusTest, StartUpFailureAnsweredInTheErrorDialog) {
  struct Case {
    const char* name;
    const char* key;
    int status;
  };
  const Case cases[] = {
      {"OK", "Return", 217},
      {"Cancel by Escape", "Escape", 0},
  };
  for (const Case& c : cases) {
    // AddressSanitizer refuses to start when another library is loaded ahead of its runtime, as a
    // preloaded one is; verify_asan_link_order=0 turns that check off.
    SCOPED_TRACE(c.name);
    Quellix quellix({"LD_PRELOAD=" QLX_FAULT_PRELOAD, "QLX_INJECT_FAULT=form",
                     "ASAN_OPTIONS=verify_asan_link_order=0"});
    std::optional<unsigned long> dialog = quellix.WaitForWindow("Quellix");
    ASSERT_TRUE(dialog) << quellix.Stderr();
    Key(*dialog, c.key);
    EXPECT_EQ(c.status, quellix.WaitForExit());
    EXPECT_NE(std::string::npos,
              quellix.Stderr().find("injected failure while building the window"))
        << quellix.Stderr();
  }
}

TEST_F(ExitStatusTest, FailureBeforeInitialisationGoesToStandardErrorWith217) {
  Quellix quellix({"LD_PRELOAD=" QLX_FAULT_PRELOAD, "QLX_INJECT_FAULT=icon",
                   "ASAN_OPTIONS=verify_asan_link_order=0"});
  EXPECT_EQ(217, quellix.WaitForExit());
  EXPECT_NE(std::string::npos, quellix.Stderr().find("injected failure while loading the icon"))
      << quellix.Stderr();
}

TEST_F(ExitStatusTest, WithoutADisplayItSaysSoAndFails) {
  Quellix quellix({"DISPLAY="});
  // A time-out or a death by signal gives -1, which would pass as "not 0", so it is ruled out on
  // its own.
  int status = quellix.WaitForExit();
  EXPECT_NE(0, status);
  EXPECT_NE(-1, status) << "it must end by itself";
  EXPECT_NE(std::string::npos, quellix.Stderr().find("cannot open display")) << quellix.Stderr();
}

}  // namespace
}  // namespace qlx::testing

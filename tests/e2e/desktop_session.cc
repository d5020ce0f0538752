#include "tests/e2e/desktop_session.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "tests/app/x_client.h"
#include "tests/e2e/window_points.h"
#include "tests/support/run_program.h"

namespace qlx::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Spawns argv with stdin from `in_fd` and stdout to `out_fd` (-1: /dev/null for both), stderr
// to the file `stderr_path` when one is named, with this process's environment and
// `environment` (NAME=VALUE each) in place of same-named ones.
pid_t Spawn(const std::vector<std::string>& argv, int in_fd, int out_fd,
            const std::vector<std::string>& environment = {}, const std::string& stderr_path = "") {
  ProcessStreams streams;
  streams.in_fd = in_fd;
  streams.out_fd = out_fd;
  streams.err_path = stderr_path;
  return SpawnProcess(argv, streams, environment);
}

int WaitStatus(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The rest between two questions to the X server (or to the process table) while waiting for
// something to happen; never a wait in itself.
void Pause(int milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

std::string Xdo(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  CommandResult result = RunCommand(argv);
  if (result.status != 0 && args[0] != "search") {
    throw std::runtime_error("xdotool " + args[0] + " failed");
  }
  return result.output;
}

}  // namespace

CommandResult RunCommand(const std::vector<std::string>& argv) {
  int channel[2];
  if (pipe2(channel, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  CommandResult result;
  pid_t pid;
  try {
    pid = Spawn(argv, -1, channel[1]);
  } catch (...) {
    close(channel[0]);
    close(channel[1]);
    throw;
  }
  close(channel[1]);
  result.output = ReadToEnd(channel[0]);
  result.status = WaitStatus(pid);
  return result;
}

DesktopSession::DesktopSession(const std::string& binary, bool unprivileged,
                               const std::vector<std::string>& environment,
                               const std::string& stderr_path) {
  std::vector<std::string> argv;
  if (unprivileged && geteuid() == 0) {
    argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
  }
  argv.push_back(binary);
  pid_ = Spawn(argv, -1, -1, environment, stderr_path);
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  while (Clock::now() < deadline) {
    std::string found =
        Xdo({"search", "--onlyvisible", "--pid", std::to_string(pid_), "--name", "^Quellix 2$"});
    if (found.empty()) {
      // setpriv execs the program, so the pid stays the same; a window without _NET_WM_PID
      // is still found by its name alone.
      found = Xdo({"search", "--onlyvisible", "--name", "^Quellix 2$"});
    }
    if (!found.empty()) {
      window_ = std::stoul(found);
      break;
    }
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      throw std::runtime_error("the program ended before showing its window");
    }
    Pause(50);
  }
  if (window_ == 0) throw std::runtime_error("no window titled \"Quellix 2\" appeared");
}

DesktopSession::~DesktopSession() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    WaitStatus(pid_);
  }
}

void DesktopSession::FocusMain() { Focus(window_); }

void DesktopSession::Focus(unsigned long window) {
  Xdo({"windowfocus", std::to_string(window)});
  if (!WaitForFocus(window)) throw std::runtime_error("the keyboard focus did not arrive");
}

void DesktopSession::ClickAt(int x, int y, int button) {
  MoveTo(x, y);
  Xdo({"click", std::to_string(button)});
}

void DesktopSession::MoveTo(int x, int y) {
  Xdo({"mousemove", "--window", std::to_string(window_), std::to_string(x), std::to_string(y)});
  // The click that follows comes from another connection to the X server: it must find the
  // pointer already moved.
  if (!WaitForPointerAt(window_, x, y)) throw std::runtime_error("the pointer did not arrive");
}

void DesktopSession::Keys(const std::vector<std::string>& keys) {
  FocusMain();
  std::vector<std::string> args{"key", "--delay", "30"};
  args.insert(args.end(), keys.begin(), keys.end());
  Xdo(args);
}

void DesktopSession::ChooseFromDropDown(int x, int y, const std::vector<std::string>& keys) {
  AnswerPopup([&] { ClickAt(x, y); }, keys);
}

void DesktopSession::AnswerPopup(const std::function<void()>& open,
                                 const std::vector<std::string>& keys) {
  const std::vector<unsigned long> before = MappedPopups();
  open();
  // Keys sent before the pop-up is up would go to the control under it.
  const unsigned long popup = WaitForNewPopup(before);
  if (popup == 0) throw std::runtime_error("no pop-up appeared");
  // The pop-up holds the keyboard while it is up: the keys go to it without a focus change.
  std::vector<std::string> args{"key", "--delay", "30"};
  args.insert(args.end(), keys.begin(), keys.end());
  Xdo(args);
  if (!WaitForUnmapped(popup)) throw std::runtime_error("the pop-up stayed open");
}

void DesktopSession::Type(const std::string& text) {
  FocusMain();
  Xdo({"type", "--delay", "10", "--", text});
}

unsigned long DesktopSession::WaitForWindow(const std::string& title, double seconds) const {
  const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  do {
    std::string found = Xdo({"search", "--onlyvisible", "--name", "^" + title + "$"});
    if (!found.empty()) return std::stoul(found);
    Pause(50);
  } while (Clock::now() < deadline);
  return 0;
}

bool DesktopSession::HasWindow(const std::string& title) const {
  return !Xdo({"search", "--onlyvisible", "--name", "^" + title + "$"}).empty();
}

void DesktopSession::TypeInDialog(const std::string& title, const std::string& text) {
  unsigned long dialog = WaitForWindow(title);
  if (dialog == 0) throw std::runtime_error("no dialog titled \"" + title + "\" appeared");
  Focus(dialog);
  Xdo({"key", "ctrl+a"});
  Xdo({"type", "--delay", "10", "--", text});
}

void DesktopSession::DismissDialog(const std::string& title, const std::string& key) {
  unsigned long dialog = WaitForWindow(title);
  if (dialog == 0) throw std::runtime_error("no dialog titled \"" + title + "\" appeared");
  // A real key to the focused dialog, as the user's keyboard sends it. (A key sent to the
  // dialog's window directly fails half-way: the press closes the dialog, and the release then
  // goes to a window that is gone.)
  Focus(dialog);
  Xdo({"key", key});
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (HasWindow(title)) {
    if (Clock::now() > deadline) throw std::runtime_error("dialog \"" + title + "\" stayed open");
    Pause(20);
  }
}

bool DesktopSession::Running() {
  if (pid_ <= 0) return false;
  int status = 0;
  pid_t done = waitpid(pid_, &status, WNOHANG);
  if (done == pid_) {
    pid_ = -1;
    exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return false;
  }
  return true;
}

void DesktopSession::ListAndCopy(const std::string& folder) {
  ClickAt(kFieldX, kFieldY);
  Type(folder);
  ClickAt(kListX, kListY);
  DismissDialog("Listing Complete");
  ClickAt(kCopyX, kCopyY);
  DismissDialog("Copy Complete");
}

void DesktopSession::CloseWindow() {
  if (!SendCloseRequest(window_)) throw std::runtime_error("cannot open the display");
}

int DesktopSession::WaitForExit(double seconds) {
  const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < deadline) {
    if (!Running()) return exit_status_;
    Pause(50);
  }
  return -1;
}

std::string ReadClipboard() {
  CommandResult result =
      RunCommand({"timeout", "10", "xclip", "-o", "-selection", "clipboard", "-t", "UTF8_STRING"});
  return result.status == 0 ? result.output : std::string();
}

void SetClipboard(const std::string& text) {
  int channel[2];
  if (pipe2(channel, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  // xclip stays behind serving the text until another program takes the clipboard: its
  // standard error must not hold the test runner's pipe open that long.
  pid_t pid = Spawn({"sh", "-c", "exec xclip -i -selection clipboard 2>/dev/null"}, channel[0], -1);
  close(channel[0]);
  bool written = write(channel[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(channel[1]);
  // xclip forks a child that keeps serving the selection; the parent ends once it has read.
  WaitStatus(pid);
  if (!written) throw std::runtime_error("cannot hand the text to xclip");
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (ReadClipboard() != text) {
    if (Clock::now() > deadline) throw std::runtime_error("xclip did not take the clipboard");
    Pause(20);
  }
}

}  // namespace qlx::testing

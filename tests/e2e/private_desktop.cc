#include "tests/e2e/private_desktop.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tests/support/run_program.h"

namespace qlx::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Starts `argv` with this process's environment plus `environment` (NAME=VALUE each),
// standard input from /dev/null, standard output to `out_fd` (-1: /dev/null) and standard error
// to /dev/null.
pid_t Start(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
            int out_fd = -1) {
  ProcessStreams streams;
  streams.out_fd = out_fd;
  return SpawnProcess(argv, streams, environment);
}

// Whether the child `pid` still runs; once it has ended it is reaped and `pid` becomes -1, so
// that nothing is ever sent to a number the system may have given to another process.
bool Alive(pid_t& pid) {
  if (pid <= 0) return false;
  int status = 0;
  if (waitpid(pid, &status, WNOHANG) == 0) return true;
  pid = -1;
  return false;
}

bool DisplayAnswers(const std::string& name) {
  Display* display = XOpenDisplay(name.c_str());
  if (display == nullptr) return false;
  XCloseDisplay(display);
  return true;
}

}  // namespace

unsigned long SelectionOwner(const std::string& selection) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) throw std::runtime_error("cannot open the display");
  Window owner = XGetSelectionOwner(display, XInternAtom(display, selection.c_str(), False));
  XCloseDisplay(display);
  return owner;
}

PrivateDesktop::PrivateDesktop(bool clipboard_manager, int xsettings_dpi) {
  const char* previous = std::getenv("DISPLAY");
  had_display_ = previous != nullptr;
  if (had_display_) previous_display_ = previous;
  try {
    StartServer();
    setenv("DISPLAY", display_.c_str(), 1);
    if (clipboard_manager) StartManager(xsettings_dpi);
  } catch (...) {
    End(manager_);
    End(bus_);
    End(server_);
    if (had_display_) setenv("DISPLAY", previous_display_.c_str(), 1);
    throw;
  }
}

PrivateDesktop::~PrivateDesktop() {
  End(manager_);
  End(bus_);
  End(server_);
  if (had_display_) {
    setenv("DISPLAY", previous_display_.c_str(), 1);
  } else {
    unsetenv("DISPLAY");
  }
}

void PrivateDesktop::StartServer() {
  // The server picks a free display number itself and writes it out once it takes clients.
  // (Choosing a number by the lock files raced with tests starting servers at the same moment:
  // a server that lost the number ended, and the other test's server answered in its place, so
  // that two tests drove one display.)
  int channel[2];
  if (pipe2(channel, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  try {
    server_ = Start({"Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-noreset", "-ac",
                     "-nolisten", "tcp"},
                    {}, channel[1]);
  } catch (...) {
    close(channel[0]);
    close(channel[1]);
    throw;
  }
  close(channel[1]);
  std::string number;
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while (number.find('\n') == std::string::npos && Clock::now() < deadline) {
    pollfd ready{channel[0], POLLIN, 0};
    if (poll(&ready, 1, 100) <= 0) continue;
    char buffer[32];
    ssize_t n = read(channel[0], buffer, sizeof buffer);
    if (n <= 0) break;
    number.append(buffer, static_cast<size_t>(n));
  }
  close(channel[0]);
  if (number.find('\n') == std::string::npos || !Alive(server_)) {
    End(server_);
    throw std::runtime_error("no private X server could be started");
  }
  number.resize(number.find('\n'));
  display_ = ":" + number;
  if (!DisplayAnswers(display_)) {
    End(server_);
    throw std::runtime_error("the private X server on " + display_ + " does not answer");
  }
}

void PrivateDesktop::StartManager(int xsettings_dpi) {
  MakeFolder(home_ / "config");
  MakeFolder(home_ / "cache");
  if (xsettings_dpi > 0) {
    // The settings service reads its channels from here when it starts.
    const std::string channels = home_ / "config/xfce4/xfconf/xfce-perchannel-xml";
    MakeFolder(home_ / "config/xfce4");
    MakeFolder(home_ / "config/xfce4/xfconf");
    MakeFolder(channels);
    MakeFile(channels + "/xsettings.xml",
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
             "<channel name=\"xsettings\" version=\"1.0\">\n"
             "  <property name=\"Xft\" type=\"empty\">\n"
             "    <property name=\"DPI\" type=\"int\" value=\"" +
                 std::to_string(xsettings_dpi) +
                 "\"/>\n"
                 "  </property>\n"
                 "</channel>\n");
  }
  // The settings service keeps its settings under these folders: the test's, not the user's.
  const std::vector<std::string> environment{"DISPLAY=" + display_, "HOME=" + home_.path(),
                                             "XDG_CONFIG_HOME=" + (home_ / "config"),
                                             "XDG_CACHE_HOME=" + (home_ / "cache"),
                                             // No accessibility bus for the daemon's own toolkit.
                                             "NO_AT_BRIDGE=1"};

  int channel[2];
  if (pipe2(channel, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  try {
    bus_ = Start({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"},
                 environment, channel[1]);
  } catch (...) {
    close(channel[0]);
    close(channel[1]);
    throw;
  }
  close(channel[1]);
  std::string address;
  const auto bus_deadline = Clock::now() + std::chrono::seconds(20);
  while (address.find('\n') == std::string::npos && Clock::now() < bus_deadline) {
    pollfd ready{channel[0], POLLIN, 0};
    if (poll(&ready, 1, 100) <= 0) continue;
    char buffer[512];
    ssize_t n = read(channel[0], buffer, sizeof buffer);
    if (n <= 0) break;
    address.append(buffer, static_cast<size_t>(n));
  }
  close(channel[0]);
  if (address.find('\n') == std::string::npos) {
    throw std::runtime_error("the private D-Bus session did not start");
  }
  address.resize(address.find('\n'));

  manager_environment_ = environment;
  manager_environment_.push_back("DBUS_SESSION_BUS_ADDRESS=" + address);
  manager_ = Start({"xfsettingsd", "--disable-wm-check"}, manager_environment_);
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  while (Clock::now() < deadline && Alive(manager_)) {
    manager_window_ = SelectionOwner("CLIPBOARD_MANAGER");
    if (manager_window_ != 0 && (xsettings_dpi <= 0 || SelectionOwner("_XSETTINGS_S0") != 0)) {
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  throw std::runtime_error("xfsettingsd did not take CLIPBOARD_MANAGER");
}

void PrivateDesktop::SetXsettingsDpi(int dpi) {
  if (manager_ <= 0) throw std::runtime_error("no settings service runs on this desktop");
  pid_t query = Start({"xfconf-query", "--channel", "xsettings", "--property", "/Xft/DPI",
                       "--create", "--type", "int", "--set", std::to_string(dpi)},
                      manager_environment_);
  int status = 0;
  if (waitpid(query, &status, 0) != query || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("xfconf-query did not set /Xft/DPI");
  }
}

void PrivateDesktop::End(pid_t& pid) {
  if (pid <= 0) return;
  if (!Alive(pid)) return;
  kill(pid, SIGTERM);
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (Alive(pid)) {
    if (Clock::now() > deadline) {
      kill(pid, SIGKILL);
      int status = 0;
      waitpid(pid, &status, 0);
      pid = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace qlx::testing

/*
 * Starts child processes through posix_spawnp and gathers their exit status and output. RunProgram
 * calls StartProgram, which turns the caller's wishes into stream settings for SpawnProcess, and
 * then waits on the result. The StartedProgram carries the process id and the scratch folder from
 * start to Wait, which reaps the child before it reads the files there, because only then is their
 * content complete. A child can be reaped once, so Wait is for a single call. Failed system calls
 * on the way surface as std::runtime_error.
 */
#include "tests/support/run_program.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace qlx::testing {
namespace {

// "LANG=C" gives "LANG"; a setting without "=" is returned whole, as find then yields npos.
std::string NameOf(const std::string& setting) { return setting.substr(0, setting.find('=')); }

// The pointers lead into `strings`, which must stay alive and unchanged while they are used. The
// closing null is how posix_spawnp finds the end of the list.
std::vector<char*> PointersTo(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& text : strings) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// The actions and attributes of one posix_spawn, released however the start ends.
class SpawnSetting {
 public:
  SpawnSetting() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetting() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  // A copy would lead to the same actions being destroyed twice.
  SpawnSetting(const SpawnSetting&) = delete;
  SpawnSetting& operator=(const SpawnSetting&) = delete;

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
};

}  // namespace

std::string ReadToEnd(int fd) {
  std::string content;
  char buffer[65536];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first, because close may change errno.
      const int error = errno;
      close(fd);
      throw std::runtime_error(std::string("read: ") + std::strerror(error));
    }
    content.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return content;
}

std::string ReadWholeFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("open " + path + ": " + std::strerror(errno));
  return ReadToEnd(fd);
}

// With LANG=C inherited and LANG=de given, the inherited setting is left out and LANG=de follows
// the remaining ones. Whole names are compared, so PATH does not displace PATHEXT.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& environment) {
  std::vector<std::string> result;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    const std::string setting = *variable;
    bool replaced = false;
    for (const std::string& mine : environment) replaced |= NameOf(mine) == NameOf(setting);
    if (!replaced) result.push_back(setting);
  }
  result.insert(result.end(), environment.begin(), environment.end());
  return result;
}

int WaitForExit(pid_t child, int* signal) {
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("waitpid: " + std::string(std::strerror(errno)));
  }
  if (signal != nullptr) *signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  // Without WUNTRACED, waitpid reports only children that have ended, so one that did not exit was
  // killed by a signal: SIGKILL, 9, gives 137. A program may also exit with 137 itself; `signal`
  // tells the two apart.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

pid_t SpawnProcess(const std::vector<std::string>& argv, const ProcessStreams& streams,
                   const std::vector<std::string>& environment) {
  SpawnSetting setting;
  if (streams.in_fd >= 0) {
    posix_spawn_file_actions_adddup2(&setting.actions, streams.in_fd, STDIN_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&setting.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  if (streams.out_fd >= 0) {
    posix_spawn_file_actions_adddup2(&setting.actions, streams.out_fd, STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&setting.actions, STDOUT_FILENO, streams.out_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  if (!streams.err_path.empty()) {
    posix_spawn_file_actions_addopen(&setting.actions, STDERR_FILENO, streams.err_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  // The child carries out its file actions in the order they were added. Coming last, the change
  // of folder leaves relative output paths resolved from this process's folder.
  if (!streams.working_folder.empty()) {
    posix_spawn_file_actions_addchdir_np(&setting.actions, streams.working_folder.c_str());
  }
  if (streams.pipe_signal_blocked) {
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGPIPE);
    posix_spawnattr_setsigmask(&setting.attributes, &blocked);
    // The mask takes effect only with this flag. It replaces the inherited mask as a whole and
    // survives the exec.
    posix_spawnattr_setflags(&setting.attributes, POSIX_SPAWN_SETSIGMASK);
  }
  // Copies, because posix_spawnp wants char* pointers and `argv` is const; they outlive the call
  // that reads them.
  std::vector<std::string> arguments = argv;
  std::vector<std::string> variables = EnvironmentWith(environment);
  pid_t pid = -1;
  // posix_spawnp returns the error number rather than setting errno. at(0) turns an empty `argv`
  // into an exception.
  const int error =
      posix_spawnp(&pid, arguments.at(0).c_str(), &setting.actions, &setting.attributes,
                   PointersTo(arguments).data(), PointersTo(variables).data());
  if (error != 0) {
    throw std::runtime_error("cannot start " + arguments[0] + ": " + std::strerror(error));
  }
  return pid;
}

StartedProgram StartProgram(const std::vector<std::string>& argv, const ProgramStart& start) {
  StartedProgram program;
  // Only when the caller chose neither a descriptor nor a path does the output go to the scratch
  // file that Wait reads back; otherwise `out` stays empty.
  program.read_out_ = start.stdout_fd < 0 && start.stdout_path.empty();
  ProcessStreams streams;
  streams.out_fd = start.stdout_fd;
  streams.out_path = program.read_out_ ? *program.scratch_ / "out" : start.stdout_path;
  streams.err_path = *program.scratch_ / "err";
  streams.working_folder = start.working_folder;
  streams.pipe_signal_blocked = start.pipe_signal_blocked;
  program.pid_ = SpawnProcess(argv, streams, start.environment);
  return program;
}

ProgramResult StartedProgram::Wait() {
  ProgramResult result;
  result.status = WaitForExit(pid_, &result.signal);
  if (read_out_) result.out = ReadWholeFile(*scratch_ / "out");
  result.err = ReadWholeFile(*scratch_ / "err");
  return result;
}

ProgramResult RunProgram(const std::vector<std::string>& argv,
                         const std::vector<std::string>& environment) {
  ProgramStart start;
  start.environment = environment;
  return StartProgram(argv, start).Wait();
}

// Empty lines are kept: "b\n\na\n" gives "", "a", "b".
std::vector<std::string> SortedLines(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
       start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

}  // namespace qlx::testing

// Running a program under test as a child process and collecting what it wrote.
#ifndef QLX_TESTS_SUPPORT_RUN_PROGRAM_H_
#define QLX_TESTS_SUPPORT_RUN_PROGRAM_H_

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/temp_tree.h"

namespace qlx::testing {

/// What a program did.
struct ProgramResult {
  int status = -1;  ///< exit status, or 128 + the signal that ended it
  int signal = 0;   ///< the signal that ended the program, 0 when it exited
  std::string out;  ///< everything written to standard output (unless it went elsewhere)
  std::string err;  ///< everything written to standard error
};

/// How to start a program. Its standard input is always /dev/null: a test's result must not
/// depend on what the test runner was given.
struct ProgramStart {
  std::string working_folder;        ///< empty: this process's own
  std::string stdout_path;           ///< where stdout goes; empty: a file read back into `out`
  int stdout_fd = -1;                ///< when >= 0, stdout is this descriptor instead
  bool pipe_signal_blocked = false;  ///< start with SIGPIPE blocked
  std::vector<std::string> environment = {};  ///< NAME=VALUE each, replacing or added
};

/// Where a started process's standard streams go, and where it starts. A descriptor (>= 0) is
/// put in place of its stream; otherwise the path is opened, output files created or emptied.
struct ProcessStreams {
  int in_fd = -1;  ///< -1: /dev/null
  int out_fd = -1;
  std::string out_path = "/dev/null";
  std::string err_path = "/dev/null";  ///< empty: this process's own standard error
  std::string working_folder;          ///< empty: this process's own
  bool pipe_signal_blocked = false;    ///< start with SIGPIPE blocked
};

/// Starts `argv` (argv[0] looked up on PATH when it holds no "/"; no shell) with `streams` and
/// this process's environment with `environment` (NAME=VALUE each) put in place of variables of
/// the same name: every test's child process starts here. Throws std::runtime_error when the
/// program cannot be started. @return its process id, for the caller to wait for.
pid_t SpawnProcess(const std::vector<std::string>& argv, const ProcessStreams& streams,
                   const std::vector<std::string>& environment = {});

/// A program started by StartProgram, running until Wait.
class StartedProgram {
 public:
  pid_t pid() const { return pid_; }
  /// Waits for the program to end and collects what it wrote to the files it was given.
  ProgramResult Wait();

 private:
  friend StartedProgram StartProgram(const std::vector<std::string>&, const ProgramStart&);
  pid_t pid_ = -1;
  // Files rather than pipes: a program that writes much to both streams cannot block on either.
  std::unique_ptr<TempDir> scratch_ = std::make_unique<TempDir>();
  bool read_out_ = false;
};

/// Starts `argv` (as SpawnProcess does) as `start` says, standard input from /dev/null. Throws
/// std::runtime_error when the program cannot be started.
StartedProgram StartProgram(const std::vector<std::string>& argv, const ProgramStart& start = {});

/// Runs `argv` to its end with this process's environment and `environment` (NAME=VALUE each)
/// put in place of variables of the same name.
ProgramResult RunProgram(const std::vector<std::string>& argv,
                         const std::vector<std::string>& environment = {});

/// The exit status of `child`, or 128 + the signal that ended it, as a shell shows it; `signal`
/// is set to that signal (0 when it exited).
int WaitForExit(pid_t child, int* signal = nullptr);

/// Reads `fd` to its end and closes it. Throws std::runtime_error when a read fails.
std::string ReadToEnd(int fd);

/// The whole content of the file `path`. Throws std::runtime_error when it cannot be read: a
/// program's output that is missing must fail the test, not compare as empty.
std::string ReadWholeFile(const std::string& path);

/// This process's environment with `environment` (NAME=VALUE each) replacing or adding
/// variables of the same names, ready for exec or posix_spawn.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& environment);

/// The lines of `text` (each ended by a line feed; a last piece without one is dropped), sorted:
/// for comparing a listing whose order the file system decides.
std::vector<std::string> SortedLines(const std::string& text);

}  // namespace qlx::testing

#endif  // QLX_TESTS_SUPPORT_RUN_PROGRAM_H_

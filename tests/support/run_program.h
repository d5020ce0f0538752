// Running a program under test as a child process and collecting what it wrote.
#ifndef QLX_TESTS_SUPPORT_RUN_PROGRAM_H_
#define QLX_TESTS_SUPPORT_RUN_PROGRAM_H_

#include <string>
#include <vector>

namespace qlx::testing {

/// What a program did.
struct ProgramResult {
  int status = -1;  ///< exit status, or 128 + the signal that ended it
  std::string out;  ///< everything written to standard output
  std::string err;  ///< everything written to standard error
};

/// Runs `argv` (argv[0] a path, no shell) with standard input from /dev/null and this process's
/// environment with `environment` (NAME=VALUE each) put in place of variables of the same name.
/// Throws std::runtime_error when the program cannot be started.
ProgramResult RunProgram(const std::vector<std::string>& argv,
                         const std::vector<std::string>& environment = {});

/// This process's environment with `environment` (NAME=VALUE each) replacing or adding
/// variables of the same names, ready for exec or posix_spawn.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& environment);

/// The lines of `text` (each ended by a line feed; a last piece without one is dropped), sorted:
/// for comparing a listing whose order the file system decides.
std::vector<std::string> SortedLines(const std::string& text);

}  // namespace qlx::testing

#endif  // QLX_TESTS_SUPPORT_RUN_PROGRAM_H_

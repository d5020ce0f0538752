/*
 * Creates real file-system entries for tests, deletes them again, and runs test code in forked
 * children. The makers pass failed system calls through Check and Fail, which turn errno into an
 * exception, while the removal helpers ignore errors because they run from a destructor. MakeTree
 * parses its entries and hands them to MakeFile, MakeFolder and MakeLink. RunUnprivileged wraps
 * its body in a privilege drop and gives it to RunInChild, which returns the result through a pipe
 * and the exit status.
 */
#include "tests/support/temp_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace qlx::testing {
namespace {

// RunInChild's status when the body threw.
constexpr int kChildThrew = 91;

// Reads errno when called, so a call made between the failure and this one can replace the reason.
// MakeSocket and MakeFolderChain save errno around close() for that.
[[noreturn]] void Fail(std::string_view call, const std::string& path) {
  throw std::runtime_error(std::string(call) + "(" + path + "): " + std::strerror(errno));
}

void Check(int result, std::string_view call, const std::string& path) {
  if (result != 0) Fail(call, path);
}

// Removes everything inside the open folder `folder_fd`. Works relative to open folders so that
// trees whose paths have grown past PATH_MAX go too, and opens up folders that a test left
// without read or search permission before entering them.
void RemoveContents(int folder_fd) {
  // closedir() also closes the descriptor it was given, so the listing uses a duplicate and
  // `folder_fd` stays open for the unlinkat() calls below.
  int copy = dup(folder_fd);
  if (copy < 0) return;
  DIR* folder = fdopendir(copy);
  if (folder == nullptr) {
    close(copy);
    return;
  }
  // The names are collected before anything is deleted, since readdir() need not give a consistent
  // listing of a folder that changes meanwhile. Closing the listing first also leaves just one
  // descriptor open per level during the recursion.
  std::vector<std::string> names;
  while (const dirent* entry = readdir(folder)) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  closedir(folder);
  for (const std::string& name : names) {
    if (unlinkat(folder_fd, name.c_str(), 0) == 0) continue;
    // Linux reports EISDIR when asked to unlink a folder, POSIX names EPERM. Other errors mean
    // that the entry is not a folder to descend into, so it is skipped.
    if (errno != EISDIR && errno != EPERM) continue;
    fchmodat(folder_fd, name.c_str(), 0700, 0);
    // O_NOFOLLOW makes the open fail on a symbolic link, so the recursion does not empty a folder
    // that a link points to.
    int child = openat(folder_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (child >= 0) {
      RemoveContents(child);
      close(child);
    }
    unlinkat(folder_fd, name.c_str(), AT_REMOVEDIR);
  }
}

void RemoveTree(const std::string& root) {
  chmod(root.c_str(), 0700);
  int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    RemoveContents(fd);
    close(fd);
  }
  rmdir(root.c_str());
}

// write() may take only part of the data, so the loop drops what was taken and continues with the
// rest. On false, some of the data may already be written.
bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/qlx-test-XXXXXX";
  // mkdtemp() overwrites the X's in place, so it needs a writable, NUL-terminated copy of the
  // pattern.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) Fail("mkdtemp", pattern);
  path_ = buffer.data();
  // mkdtemp() creates the folder with mode 0700, which would keep out a child running as another
  // user.
  Check(chmod(path_.c_str(), 0755), "chmod", path_);
}

TempDir::~TempDir() { RemoveTree(path_); }

std::string TempDir::operator/(std::string_view relative) const {
  return path_ + "/" + std::string(relative);
}

void MakeFile(const std::string& path, std::string_view content, mode_t mode) {
  // The file is created writable and gets `mode` only after the content is in, so that a mode such
  // as 0000 works. The chmod() also sets the bits exactly, where open() would have applied the
  // umask.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) Fail("open", path);
  bool written = WriteAll(fd, content);
  close(fd);
  if (!written) Fail("write", path);
  Check(chmod(path.c_str(), mode), "chmod", path);
}

void MakeFolder(const std::string& path, mode_t mode) {
  Check(mkdir(path.c_str(), 0700), "mkdir", path);
  Check(chmod(path.c_str(), mode), "chmod", path);
}

void MakeLink(const std::string& target, const std::string& link_path) {
  Check(symlink(target.c_str(), link_path.c_str()), "symlink", link_path);
}

void MakeFifo(const std::string& path) { Check(mkfifo(path.c_str(), 0644), "mkfifo", path); }

void MakeSocket(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // `>=` keeps one byte for the terminating NUL: if sun_path holds 108 bytes, a path of 107 fits
  // and one of 108 is refused.
  if (path.size() >= sizeof(address.sun_path)) {
    errno = ENAMETOOLONG;
    Fail("bind", path);
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) Fail("socket", path);
  int result = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  int saved = errno;
  close(fd);
  errno = saved;
  Check(result, "bind", path);
}

void SetModificationTime(const std::string& path, std::int64_t seconds_since_1970) {
  timespec times[2];
  times[0].tv_sec = static_cast<time_t>(seconds_since_1970);
  times[0].tv_nsec = 0;
  times[1] = times[0];
  Check(utimensat(AT_FDCWD, path.c_str(), times, 0), "utimensat", path);
}

void MakeSparseFile(const std::string& path, std::int64_t size) {
  MakeFile(path);
  Check(truncate(path.c_str(), static_cast<off_t>(size)), "truncate", path);
}

void ChangeMode(const std::string& path, mode_t mode) {
  Check(chmod(path.c_str(), mode), "chmod", path);
}

// With `step` "abc" and `min_length` 7, the path grows from "abc" (3) to "abc/abc" (7) and the
// loop stops after two folders. With 0 no folder is made, the result is empty and `deepest`
// receives `root` itself.
std::string MakeFolderChain(const std::string& root, const std::string& step,
                            std::size_t min_length, int* deepest) {
  int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) Fail("open", root);
  std::string relative;
  while (relative.size() < min_length) {
    relative += (relative.empty() ? "" : "/") + step;
    const int made = mkdirat(fd, step.c_str(), 0755);
    const int next = made == 0 ? openat(fd, step.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    const int saved = errno;
    close(fd);
    errno = saved;
    if (next < 0) Fail(made == 0 ? "openat" : "mkdirat", root + "/" + relative);
    fd = next;
  }
  if (deepest != nullptr) {
    *deepest = fd;
  } else {
    close(fd);
  }
  return relative;
}

// The order of the tests decides mixed entries: "->" wins over a final "/", which wins over "=".
// So "l->d/" is a link to "d/", and "f=a=b" is a file "f" holding "a=b", split at the first "=".
// Parent folders are not created implicitly and must be listed earlier.
void MakeTree(const std::string& root, std::initializer_list<std::string_view> entries) {
  for (std::string_view entry : entries) {
    if (auto arrow = entry.find("->"); arrow != std::string_view::npos) {
      MakeLink(std::string(entry.substr(arrow + 2)),
               root + "/" + std::string(entry.substr(0, arrow)));
    } else if (!entry.empty() && entry.back() == '/') {
      MakeFolder(root + "/" + std::string(entry.substr(0, entry.size() - 1)));
    } else if (auto equals = entry.find('='); equals != std::string_view::npos) {
      MakeFile(root + "/" + std::string(entry.substr(0, equals)), entry.substr(equals + 1));
    } else {
      MakeFile(root + "/" + std::string(entry));
    }
  }
}

ChildOutcome RunInChild(const std::function<std::string()>& body, unsigned alarm_seconds) {
  int channel[2];
  if (pipe2(channel, O_CLOEXEC) != 0) Fail("pipe2", "");
  // Output still buffered here would otherwise be written twice, once by the child.
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) {
    close(channel[0]);
    close(channel[1]);
    Fail("fork", "");
  }
  if (child == 0) {
    // The duplicate on standard output does not inherit O_CLOEXEC, so a program that `body`
    // executes keeps writing to the pipe, while the two original descriptors close on exec.
    if (dup2(channel[1], STDOUT_FILENO) < 0) _exit(93);
    if (alarm_seconds > 0) alarm(alarm_seconds);
    std::string result;
    try {
      result = body();
    } catch (const std::exception& failure) {
      // What went wrong, in place of the result: the parent names it.
      WriteAll(STDOUT_FILENO, failure.what());
      _exit(kChildThrew);
    } catch (...) {
      _exit(kChildThrew);
    }
    // _exit() ends the child without running the parent's exit handlers or flushing stdio, so text
    // that `body` leaves in a stdio buffer is lost. Status 92 means that the result could not be
    // written, 93 that standard output could not be redirected.
    _exit(WriteAll(STDOUT_FILENO, result) ? 0 : 92);
  }
  // While the parent holds a write end, read() would not report end of file. The pipe is drained
  // before waitpid() because a child with more output than the pipe holds would block until
  // someone reads.
  close(channel[1]);
  ChildOutcome outcome;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(channel[0], buffer, sizeof buffer);
    if (n > 0) {
      outcome.output.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  close(channel[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) Fail("waitpid", "");
  }
  outcome.exited = WIFEXITED(status);
  if (outcome.exited) {
    outcome.status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    outcome.signal = WTERMSIG(status);
  }
  return outcome;
}

std::string RunUnprivileged(const std::function<std::string()>& body) {
  constexpr int kCannotDrop = 90;
  const ChildOutcome outcome = RunInChild([&body] {
    if (geteuid() == 0) {
      constexpr uid_t kNobody = 65534;
      // The order matters: after setuid() the process no longer has the right to change its
      // groups.
      if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0 ||
          geteuid() != kNobody) {
        _exit(kCannotDrop);
      }
    }
    return body();
  });
  if (!outcome.exited || outcome.status != 0) {
    throw std::runtime_error(
        outcome.exited && outcome.status == kCannotDrop
            ? "RunUnprivileged: the child could not drop its privileges"
            : "RunUnprivileged: the child failed (" +
                  (outcome.exited ? "status " + std::to_string(outcome.status)
                                  : "signal " + std::to_string(outcome.signal)) +
                  ")" +
                  (outcome.exited && outcome.status == kChildThrew ? ": " + outcome.output : ""));
  }
  return outcome.output;
}

// For rights 5 (read and search) this gives 0705 when running as root and 0500 otherwise.
mode_t ModeForUnprivileged(unsigned rights) {
  rights &= 07;
  return geteuid() == 0 ? 0700 | rights : rights << 6;
}

ScopedWorkingFolder::ScopedWorkingFolder(const std::string& path) {
  char* current = getcwd(nullptr, 0);
  if (current == nullptr) Fail("getcwd", path);
  previous_ = current;
  std::free(current);
  Check(chdir(path.c_str()), "chdir", path);
}

ScopedWorkingFolder::~ScopedWorkingFolder() {
  // A destructor cannot usefully throw, and going on in the wrong folder would upset later
  // relative paths.
  if (chdir(previous_.c_str()) != 0) std::abort();
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

std::set<std::string> NamesIn(const std::string& folder) {
  std::set<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) throw std::runtime_error("opendir " + folder);
  while (const dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      names.insert(entry->d_name);
    }
  }
  closedir(dir);
  return names;
}

mode_t ModeOf(const std::string& path) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0) throw std::runtime_error("stat " + path);
  // The mask drops the file type but keeps the set-user-ID, set-group-ID and sticky bits: 0100644
  // becomes 0644.
  return status.st_mode & 07777;
}

}  // namespace qlx::testing

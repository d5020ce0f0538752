// Real fixture trees for tests: a temporary folder that cleans up after itself, helpers that make
// the kinds of entries a listing meets, and a way to run code as an unprivileged user.
#ifndef QLX_TESTS_SUPPORT_TEMP_TREE_H_
#define QLX_TESTS_SUPPORT_TEMP_TREE_H_

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>

namespace qlx::testing {

/// A fresh folder under $TMPDIR (or /tmp), mode 0755 so that an unprivileged child can enter
/// it. Removed with everything in it when the object goes, even after a failed assertion, and
/// even when a test left sub-folders without permissions.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  /// path() + "/" + relative.
  std::string operator/(std::string_view relative) const;

 private:
  std::string path_;
};

/// Each helper throws std::runtime_error (naming the call, the path and errno's text) when the
/// system call fails; gtest reports that as a failure of the test.
void MakeFile(const std::string& path, std::string_view content = "", mode_t mode = 0644);
void MakeFolder(const std::string& path, mode_t mode = 0755);
void MakeLink(const std::string& target, const std::string& link_path);
void MakeFifo(const std::string& path);
/// A bound Unix socket left on disk (the socket itself is closed again).
void MakeSocket(const std::string& path);
/// Sets the modification (and access) time of `path`, following links.
void SetModificationTime(const std::string& path, std::int64_t seconds_since_1970);
/// A sparse file of `size` bytes.
void MakeSparseFile(const std::string& path, std::int64_t size);
void ChangeMode(const std::string& path, mode_t mode);

/// The whole content of the file `path` (empty when it cannot be read).
std::string ReadFile(const std::string& path);
/// The names in `folder`, "." and ".." left out.
std::set<std::string> NamesIn(const std::string& folder);
/// The permission bits of `path` (links followed).
mode_t ModeOf(const std::string& path);

/// Builds a tree under `root` from lines such as "a/", "a/b.txt", "a/c.txt=content",
/// "link->target" (a symbolic link named link), created in the order given.
void MakeTree(const std::string& root, std::initializer_list<std::string_view> entries);

/// A chain of folders each named `step` below `root`, made one at a time relative to the one
/// before, so that it can grow past the length one system call takes, until its path relative
/// to `root` ("step/step/...", no trailing "/") is at least `min_length` bytes long.
/// @return that relative path. `deepest`, when given, receives an open descriptor of the last
/// folder, which the caller closes. Throws std::runtime_error when a step fails.
std::string MakeFolderChain(const std::string& root, const std::string& step,
                            std::size_t min_length, int* deepest = nullptr);

/// How a child process ended and what it wrote.
struct ChildOutcome {
  bool exited = false;  ///< it ended through exit, not by a signal
  int status = -1;      ///< its exit status, when it exited
  int signal = 0;       ///< the signal that ended it, when it did not exit
  std::string output;   ///< what it wrote to its standard output
};

/// Forks a child that runs `body` with its standard output on a pipe to this process, writes
/// what `body` returned there and exits with status 0 (91 when `body` throws, with the
/// exception's message in place of the output). `body` may also
/// end the child itself (exec, _exit). With `alarm_seconds` > 0 an alarm ends the child after
/// that long, so a call that blocks for ever shows as the signal SIGALRM. Waits for the child;
/// throws std::runtime_error when it cannot be started.
ChildOutcome RunInChild(const std::function<std::string()>& body, unsigned alarm_seconds = 0);

/// Runs `body` in a child process that has dropped root's privileges (user and group 65534,
/// no supplementary groups), so that permission bits apply; when the tests do not run as root
/// the child keeps the current user, whose permissions apply already. Returns what `body`
/// returned. A child that cannot drop its privileges, crashes or exits otherwise makes this
/// throw std::runtime_error: a permission test must never pass without having run.
std::string RunUnprivileged(const std::function<std::string()>& body);

/// The mode that gives the user RunUnprivileged runs as the `rights` (4 read, 2 write, 1 search
/// or execute, added up) on an entry this process made: the "other" bits when this process is
/// root (the child is another user; the owner keeps every right), the owner bits otherwise (the
/// child is the owner itself; the others get nothing).
mode_t ModeForUnprivileged(unsigned rights);

/// The working folder while the object lives; restored afterwards.
class ScopedWorkingFolder {
 public:
  explicit ScopedWorkingFolder(const std::string& path);
  ~ScopedWorkingFolder();
  ScopedWorkingFolder(const ScopedWorkingFolder&) = delete;
  ScopedWorkingFolder& operator=(const ScopedWorkingFolder&) = delete;

 private:
  std::string previous_;
};

}  // namespace qlx::testing

#endif  // QLX_TESTS_SUPPORT_TEMP_TREE_H_

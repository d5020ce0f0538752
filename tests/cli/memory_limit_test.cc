// quellix-list at every address-space limit, one page apart, from the lowest at which the
// system can start it at all: it ends with its result or with "out of memory" and status 1,
// never by a signal or the runtime's "terminate called".
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/temp_tree.h"

namespace {

using qlx::testing::MakeTree;
using qlx::testing::TempDir;

struct Outcome {
  bool exited = false;
  int status = -1;  ///< exit status, when it exited
  int signal = 0;   ///< the signal that ended it, otherwise
  std::string out;
  std::string err;
};

std::string ReadAll(int fd) {
  std::string text;
  char buffer[65536];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error(std::string("read: ") + std::strerror(errno));
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

// Runs quellix-list with `arguments` and an address-space limit of `limit` bytes; its standard
// output and error go to files in `scratch`.
Outcome RunLimited(const TempDir& scratch, rlim_t limit,
                   const std::vector<std::string>& arguments) {
  const std::string out_path = scratch / "out";
  const std::string err_path = scratch / "err";
  std::vector<char*> argv{const_cast<char*>(QLX_LIST_BINARY)};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (child == 0) {
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const rlimit address_space{.rlim_cur = limit, .rlim_max = RLIM_INFINITY};
    if (out < 0 || err < 0 || dup2(out, STDOUT_FILENO) < 0 || dup2(err, STDERR_FILENO) < 0 ||
        setrlimit(RLIMIT_AS, &address_space) != 0) {
      _exit(120);
    }
    execv(argv[0], argv.data());
    _exit(121);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error(std::string("waitpid: ") + std::strerror(errno));
  }
  Outcome outcome;
  outcome.exited = WIFEXITED(status);
  outcome.status = outcome.exited ? WEXITSTATUS(status) : -1;
  outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  for (auto [path, text] :
       {std::pair{&out_path, &outcome.out}, std::pair{&err_path, &outcome.err}}) {
    const int fd = open(path->c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("open " + *path + ": " + std::strerror(errno));
    *text = ReadAll(fd);
    close(fd);
  }
  if (outcome.exited && outcome.status >= 120 && outcome.status <= 121) {
    throw std::runtime_error("the child could not set up the run (status " +
                             std::to_string(outcome.status) + ")");
  }
  return outcome;
}

// The dynamic loader's own refusal, before any of the program has run.
bool LoaderRefused(const Outcome& outcome) { return outcome.exited && outcome.status == 127; }

TEST(QuellixListMemory, EveryAddressSpaceLimitEndsWithTheResultOrOutOfMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves its memory up front and aborts when it runs out";
#endif
  TempDir tree;
  MakeTree(tree.path(), {"a/", "a/one.txt=1", "a/two.txt=22", "a/b/", "a/b/three.txt=333",
                         "four.txt=4444", "c/"});
  TempDir scratch;
  const std::vector<std::string> listing_arguments{"--recursive", "--show=all", "--full-path",
                                                   "--size",      "--date",     tree.path()};
  const Outcome unlimited = RunLimited(scratch, RLIM_INFINITY, listing_arguments);
  ASSERT_TRUE(unlimited.exited && unlimited.status == 0) << unlimited.err;
  ASSERT_EQ(7u, std::count(unlimited.out.begin(), unlimited.out.end(), '\n')) << unlimited.out;

  constexpr rlim_t kPage = 4096;
  // The lowest limit at which the loader maps the program: in large steps, then page by page.
  rlim_t start = 1 << 20;
  while (LoaderRefused(RunLimited(scratch, start, {"--version"}))) {
    start += 64 * kPage;
    ASSERT_LT(start, rlim_t(1) << 30) << "quellix-list does not start at any limit up to 1 GiB";
  }
  for (rlim_t lower = start - 64 * kPage; lower < start; lower += kPage) {
    if (!LoaderRefused(RunLimited(scratch, lower, {"--version"}))) {
      start = lower;
      break;
    }
  }

  // Up to a megabyte past the first limit at which the listing completes.
  const std::string out_of_memory = "quellix-list: out of memory\n";
  rlim_t version_printed = 0;
  rlim_t listed = 0;
  int ran_out = 0;
  for (rlim_t limit = start; listed == 0 || limit < listed + 256 * kPage; limit += kPage) {
    ASSERT_LT(limit, start + (rlim_t(64) << 20)) << "no listing within 64 MiB of the start";
    SCOPED_TRACE("limit " + std::to_string(limit / 1024) + " KiB");
    const Outcome version = RunLimited(scratch, limit, {"--version"});
    ASSERT_TRUE(version.exited) << "--version ended by signal " << version.signal << ": "
                                << version.err;
    if (version.status == 0) {
      EXPECT_EQ("quellix-list (Quellix 2) " QLX_VERSION "\n", version.out);
      EXPECT_EQ("", version.err);
      if (version_printed == 0) version_printed = limit;
    } else {
      EXPECT_EQ(1, version.status) << version.err;
      EXPECT_EQ(out_of_memory, version.err);
      ++ran_out;
    }

    const Outcome listing = RunLimited(scratch, limit, listing_arguments);
    ASSERT_TRUE(listing.exited) << "the listing ended by signal " << listing.signal << ": "
                                << listing.err;
    if (listing.status == 0) {
      EXPECT_EQ(unlimited.out, listing.out);
      EXPECT_EQ("", listing.err);
      if (listed == 0) listed = limit;
    } else {
      EXPECT_EQ(1, listing.status) << listing.err;
      EXPECT_EQ(out_of_memory, listing.err);
      // What was written before memory ran out is the start of the listing, in whole lines.
      EXPECT_EQ(unlimited.out.substr(0, listing.out.size()), listing.out);
      EXPECT_TRUE(listing.out.empty() || listing.out.back() == '\n');
      ++ran_out;
    }
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_NE(0u, version_printed);
  EXPECT_LT(0, ran_out) << "the sweep never met a limit where memory ran out";
  std::printf("started at %llu KiB, --version from %llu KiB, listed from %llu KiB\n",
              static_cast<unsigned long long>(start / 1024),
              static_cast<unsigned long long>(version_printed / 1024),
              static_cast<unsigned long long>(listed / 1024));
}

}  // namespace

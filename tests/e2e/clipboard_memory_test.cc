// The selections under memory pressure: a paste that the program has no memory left to answer
// gets nothing, never a part, and the program goes on; the next paste, with memory again, gets
// the whole text.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/e2e/desktop_session.h"
#include "tests/e2e/private_desktop.h"
#include "tests/e2e/window_points.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_tree.h"

namespace qlx::testing {
namespace {

// The bytes of address space that process `pid` has mapped now.
rlim_t AddressSpaceSize(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/status");
  const std::string status((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
  const std::size_t field = status.find("\nVmSize:");
  if (field == std::string::npos) throw std::runtime_error("no VmSize in /proc/pid/status");
  return static_cast<rlim_t>(std::stoull(status.substr(field + 8))) * 1024;
}

void LimitAddressSpace(pid_t pid, rlim_t bytes) {
  const rlimit limit{.rlim_cur = bytes, .rlim_max = RLIM_INFINITY};
  if (prlimit(pid, RLIMIT_AS, &limit, nullptr) != 0) {
    throw std::runtime_error(std::string("prlimit: ") + std::strerror(errno));
  }
}

// What another program gets when it pastes `selection` as UTF-8 text; empty when refused.
std::string Paste(const std::string& selection) {
  CommandResult result =
      RunCommand({"timeout", "20", "xclip", "-o", "-selection", selection, "-t", "UTF8_STRING"});
  return result.status == 0 ? result.output : std::string();
}

TEST(ClipboardUnderMemoryPressure, APasteGetsAllOrNothingAndTheProgramGoesOn) {
  PrivateDesktop desktop(/*clipboard_manager=*/false);
  TempDir tree;
  // About 12 MB of listing with full paths: far more than the room left below the limit.
  const std::string name(90, 'n');
  std::vector<std::string> expected;
  for (int i = 0; i < 50000; ++i) {
    const std::string file = name + std::to_string(i);
    MakeFile(tree / file);
    expected.push_back(file + "\t" + (tree / file));
  }
  std::sort(expected.begin(), expected.end());

  for (const char* selection : {"clipboard", "primary"}) {
    SCOPED_TRACE(selection);
    // One malloc arena: glibc otherwise falls back on another arena, whose reserved 64 MiB
    // already count as mapped, and the limit below would not bite.
    DesktopSession app(QLX_QUELLIX_BINARY, false, {"GLIBC_TUNABLES=glibc.malloc.arena_max=1"});
    app.ClickAt(kFieldX, kFieldY);
    app.Type(tree.path());
    app.Keys({"Tab", "Tab", "Tab", "Tab", "Tab", "space"});  // Show Full Path
    app.ClickAt(kListX, kListY);
    app.DismissDialog("Listing Complete");
    app.ClickAt(kCopyX, kCopyY);
    app.DismissDialog("Copy Complete");
    // The whole memo selected, for PRIMARY.
    app.ClickAt(kMemoX, kMemoY);
    app.Keys({"ctrl+a"});

    // A megabyte of room, before anything was pasted: the program's own work goes on, a copy
    // of the listing does not fit.
    LimitAddressSpace(app.pid(), AddressSpaceSize(app.pid()) + (rlim_t(1) << 20));
    const std::string pasted = Paste(selection);
    if (!app.Running()) {
      ADD_FAILURE() << "the paste ended the program";
      continue;
    }
    EXPECT_EQ("", pasted) << "a paste that memory cannot hold gets nothing";
    LimitAddressSpace(app.pid(), RLIM_INFINITY);
    EXPECT_EQ(expected, SortedLines(Paste(selection))) << "with memory again, the whole listing";
    app.ClickAt(kQuitX, kQuitY);
    EXPECT_EQ(0, app.WaitForExit());
  }
}

}  // namespace
}  // namespace qlx::testing

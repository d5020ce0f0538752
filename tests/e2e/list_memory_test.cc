// List with no memory to spare: the address-space limit set to what the program has mapped just
// before List (and a little more). The failure is reported in the error dialog, never by a
// signal; after OK the program goes on, and a List with memory again lists everything.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/address_space.h"
#include "tests/e2e/desktop_session.h"
#include "tests/e2e/private_desktop.h"
#include "tests/e2e/window_points.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_tree.h"

namespace qlx::testing {
namespace {

// Waits until a window titled `title` is up or the program has ended. @return whether the
// window came.
bool WaitForWindowWhileRunning(DesktopSession& app, const std::string& title, int seconds) {
  for (int i = 0; i < seconds * 10; ++i) {
    if (app.HasWindow(title)) return true;
    if (!app.Running()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// 20000 files named "f<n>-" and `length` letters in `tree`, and their lines with Show Full Path
// (several megabytes: far more than the room left), sorted.
std::vector<std::string> MakeWideFolder(const std::string& tree, std::size_t length) {
  MakeFolder(tree);
  std::vector<std::string> lines;
  for (int i = 1; i <= 20000; ++i) {
    const std::string file = "f" + std::to_string(i) + "-" + std::string(length, 'n');
    MakeFile(tree + "/" + file);
    lines.push_back(file + "\t" + tree + "/" + file);
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

TEST(ListUnderMemoryPressure, NoMemoryToSpareShowsTheErrorDialogAndTheProgramGoesOn) {
  PrivateDesktop desktop(/*clipboard_manager=*/false);
  TempDir root;
  // Where memory runs out, and what is left of it for the dialog, turns on the sizes of what
  // was made before: three line lengths at each headroom.
  const std::size_t lengths[] = {70, 150, 230};
  std::vector<std::string> expected[3];
  for (int i = 0; i < 3; ++i) expected[i] = MakeWideFolder(root / std::to_string(i), lengths[i]);

  for (const rlim_t headroom : {rlim_t(0), rlim_t(64) << 10, rlim_t(256) << 10}) {
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(std::to_string(headroom) + " bytes to spare, names of " +
                   std::to_string(lengths[i]));
      const std::string tree = root / std::to_string(i);
      // One malloc arena: glibc otherwise falls back on another arena, whose reserved 64 MiB
      // already count as mapped, and the limit would not bite.
      DesktopSession app(QLX_QUELLIX_BINARY, false, {"GLIBC_TUNABLES=glibc.malloc.arena_max=1"});
      app.ClickAt(kFieldX, kFieldY);
      app.Type(tree);
      app.Keys({"Tab", "Tab", "Tab", "Tab", "Tab", "space"});  // Show Full Path

      // The size once the window has done what the clicks and keys asked of it: the room left
      // is then all the room there is.
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      LimitAddressSpace(app.pid(), AddressSpaceSize(app.pid()) + headroom);
      app.ClickAt(kListX, kListY);
      ASSERT_TRUE(WaitForWindowWhileRunning(app, "Quellix", 60))
          << (app.Running() ? "no error dialog" : "the program ended without the error dialog");
      EXPECT_FALSE(app.HasWindow("Listing Complete"));
      app.DismissDialog("Quellix");  // Return: OK, go on
      ASSERT_TRUE(app.Running()) << "OK ended the program";

      LimitAddressSpace(app.pid(), RLIM_INFINITY);
      app.ClickAt(kListX, kListY);
      app.DismissDialog("Listing Complete");
      app.ClickAt(kCopyX, kCopyY);
      app.DismissDialog("Copy Complete");
      EXPECT_EQ(expected[i], SortedLines(ReadClipboard()))
          << "the next List, with memory, lists all";
      app.ClickAt(kQuitX, kQuitY);
      EXPECT_EQ(0, app.WaitForExit());
    }
  }
}

}  // namespace
}  // namespace qlx::testing

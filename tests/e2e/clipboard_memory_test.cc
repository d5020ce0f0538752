// The selections under memory pressure: a paste that the program has no memory left to answer
// gets nothing, never a part, and the program goes on; the next paste, with memory again, gets
// the whole text.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/address_space.h"
#include "tests/e2e/desktop_session.h"
#include "tests/e2e/private_desktop.h"
#include "tests/e2e/window_points.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_tree.h"

namespace qlx::testing {
namespace {

// What another program gets when it pastes `selection` as UTF-8 text; empty when refused.
std::string Paste(const std::string& selection) {
  CommandResult result =
      RunCommand({"timeout", "20", "xclip", "-o", "-selection", selection, "-t", "UTF8_STRING"});
  return result.status == 0 ? result.output : std::string();
}

// About 12 MB of listing with full paths in `tree`: far more than the room the tests leave
// below the limit. Returns the listing's lines, sorted.
std::vector<std::string> MakeWideFolder(const TempDir& tree) {
  const std::string name(90, 'n');
  std::vector<std::string> lines;
  for (int i = 0; i < 50000; ++i) {
    const std::string file = name + std::to_string(i);
    MakeFile(tree / file);
    lines.push_back(file + "\t" + (tree / file));
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Starts the program, lists `tree` with full paths and copies the listing.
std::unique_ptr<DesktopSession> ListAndCopy(const TempDir& tree) {
  // One malloc arena: glibc otherwise falls back on another arena, whose reserved 64 MiB
  // already count as mapped, and a limit would not bite.
  auto app = std::make_unique<DesktopSession>(
      QLX_QUELLIX_BINARY, false,
      std::vector<std::string>{"GLIBC_TUNABLES=glibc.malloc.arena_max=1"});
  app->ClickAt(kFieldX, kFieldY);
  app->Type(tree.path());
  app->Keys({"Tab", "Tab", "Tab", "Tab", "Tab", "space"});  // Show Full Path
  app->ClickAt(kListX, kListY);
  app->DismissDialog("Listing Complete");
  app->ClickAt(kCopyX, kCopyY);
  app->DismissDialog("Copy Complete");
  return app;
}

// A megabyte of room: the program's own work goes on, a copy of the listing does not fit.
void LeaveAMegabyte(DesktopSession& app) {
  LimitAddressSpace(app.pid(), AddressSpaceSize(app.pid()) + (rlim_t(1) << 20));
}

TEST(ClipboardUnderMemoryPressure, APasteGetsAllOrNothingAndTheProgramGoesOn) {
  PrivateDesktop desktop(/*clipboard_manager=*/false);
  TempDir tree;
  const std::vector<std::string> expected = MakeWideFolder(tree);

  for (const char* selection : {"clipboard", "primary"}) {
    SCOPED_TRACE(selection);
    std::unique_ptr<DesktopSession> session = ListAndCopy(tree);
    DesktopSession& app = *session;
    // The whole memo selected, for PRIMARY.
    app.ClickAt(kMemoX, kMemoY);
    app.Keys({"ctrl+a"});

    // Before anything was pasted: no copy of the listing was ever made.
    LeaveAMegabyte(app);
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

// Quit with a clipboard manager, the memory for the hand-over short: the program ends with
// status 0, and the manager has all of the listing or none of it.
TEST(ClipboardUnderMemoryPressure, QuitWithAManagerEndsWithStatusZero) {
  PrivateDesktop desktop(/*clipboard_manager=*/true);
  TempDir tree;
  const std::vector<std::string> expected = MakeWideFolder(tree);
  std::unique_ptr<DesktopSession> app = ListAndCopy(tree);
  LeaveAMegabyte(*app);
  app->ClickAt(kQuitX, kQuitY);
  EXPECT_EQ(0, app->WaitForExit(60));
  const std::string after = ReadClipboard();
  if (!after.empty()) {
    EXPECT_EQ(expected, SortedLines(after)) << "a part of the listing";
  }
}

}  // namespace
}  // namespace qlx::testing

// Quit with a clipboard manager that fails the program: one that goes in the middle of taking
// the listing ends the wait at once, one that never answers is waited for until the bound; the
// program ends with status 0 either way, and says nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "tests/e2e/desktop_session.h"
#include "tests/e2e/fake_clipboard_manager.h"
#include "tests/e2e/private_desktop.h"
#include "tests/e2e/window_points.h"
#include "tests/support/temp_tree.h"

namespace qlx::testing {
namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string FileText(const std::string& path) {
  std::ifstream file(path);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Starts the program, lists `tree` and copies the listing.
std::unique_ptr<DesktopSession> ListAndCopy(const TempDir& tree,
                                            const std::string& stderr_path = "") {
  auto app = std::make_unique<DesktopSession>(QLX_QUELLIX_BINARY, false, std::vector<std::string>{},
                                              stderr_path);
  app->ListAndCopy(tree.path());
  return app;
}

// The manager goes while it takes a listing long enough to go in pieces (about 360 KB; the
// X server takes 256 KiB at most in one): killed, as a crash ends it, or dropping the window it
// fetches with. The bound for this listing is ten seconds; the program ends at once instead.
TEST(ClipboardManagerGone, TheHandOverEndsAtOnceWhenTheManagerGoes) {
  struct Case {
    const char* name;
    ManagerConduct conduct;
    bool killed;
  };
  const Case cases[] = {
      {"killed in the middle of the transfer", ManagerConduct::kStallsMidTransfer, true},
      {"its fetching window destroyed", ManagerConduct::kDropsItsRequestor, false},
  };
  TempDir tree;
  for (int i = 0; i < 3000; ++i) MakeFile(tree / (std::string(110, 'n') + std::to_string(i)));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PrivateDesktop desktop(/*clipboard_manager=*/false);
    FakeClipboardManager manager(c.conduct);
    std::unique_ptr<DesktopSession> app = ListAndCopy(tree);
    app->ClickAt(kQuitX, kQuitY);
    ASSERT_TRUE(manager.WaitUntilStalled(30)) << "the manager never got to the transfer";
    if (c.killed) manager.Kill();
    const Clock::time_point gone = Clock::now();
    EXPECT_EQ(0, app->WaitForExit(30));
    const double seconds = SecondsSince(gone);
    std::printf("%s: the program ended %.2f s later\n", c.name, seconds);
    // Far below the bound, whatever the machine's load: a program waiting out its bound ends
    // some nine seconds later.
    EXPECT_LT(seconds, 5.0) << "the program waited for a manager that had gone";
  }
}

// A manager that never answers: the program waits its bound (ten seconds for this listing),
// then ends with status 0 and nothing on standard error.
TEST(ClipboardManagerGone, AManagerThatNeverAnswersIsWaitedForUntilTheBound) {
  PrivateDesktop desktop(/*clipboard_manager=*/false);
  FakeClipboardManager manager(ManagerConduct::kNeverAnswers);
  TempDir tree;
  MakeFile(tree / "waited for.txt");
  TempDir logs;
  const std::string errors = logs / "stderr";
  std::unique_ptr<DesktopSession> app = ListAndCopy(tree, errors);
  const Clock::time_point quit = Clock::now();
  app->ClickAt(kQuitX, kQuitY);
  EXPECT_EQ(0, app->WaitForExit(40));
  const double seconds = SecondsSince(quit);
  std::printf("Quit to exit with a silent manager: %.2f s\n", seconds);
  // GLib runs a timer of whole seconds up to a quarter of a second early.
  EXPECT_GE(seconds, 9.5) << "the program gave up before its bound";
  EXPECT_LT(seconds, 20.0) << "the program waited past its bound";
  EXPECT_EQ("", FileText(errors));
}

}  // namespace
}  // namespace qlx::testing

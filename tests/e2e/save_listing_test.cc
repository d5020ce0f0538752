// Save Listing… in the real program, chosen from the memo's context menu by keyboard: the file
// holds exactly what Copy puts on the clipboard, and a save that fails tells the user and leaves
// the file that was there whole.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/desktop_session.h"
#include "tests/e2e/window_points.h"
#include "tests/support/temp_tree.h"

namespace qlx::testing {
namespace {

const std::string kOld = "the old listing\n";

mode_t Umask() {
  const mode_t mask = umask(022);
  umask(mask);
  return mask;
}

// Types `path` into the save dialog's name field and presses Return until the dialog has
// gone: the first may only take the field's completion, and a file that exists is replaced only
// after GTK's own question, which takes the next (Return: Replace, its default).
void SaveAs(DesktopSession& app, const std::string& path) {
  app.TypeInDialog("Save Listing", path);
  for (int i = 0; i < 10 && app.HasWindow("Save Listing"); ++i) {
    RunCommand({"xdotool", "key", "Return"});
    usleep(500000);
  }
}

// Opens the memo's context menu with Shift+F10 and chooses its last item, Save Listing….
void ChooseSaveListing(DesktopSession& app) {
  app.ClickAt(kMemoX, kMemoY);
  app.AnswerPopup([&] { app.Keys({"shift+F10"}); }, {"Up", "Return"});
}

TEST(SaveListingEndToEnd, TheFileHoldsWhatCopyGivesOrStaysAsItWas) {
  struct Case {
    const char* name;
    bool unprivileged;
    std::vector<std::string> environment;
    bool type_path;  // types saved/out.txt; otherwise takes the name proposed
    bool existing;   // saved/out.txt holds kOld first, mode 0640
    bool saved;
  };
  const Case cases[] = {
      {"the name proposed, in the folder listed", false, {}, false, false, true},
      {"a file replaced after the toolkit's question", false, {}, true, true, true},
      {"a folder the user may not write to", true, {}, true, true, false},
      {"a full disk",
       false,
       {"LD_PRELOAD=" QLX_FAULT_PRELOAD, "QLX_INJECT_FAULT=nospace",
        "ASAN_OPTIONS=verify_asan_link_order=0"},
       true,
       true,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tree;
    // Names the memo shows otherwise than the file system holds them: not UTF-8, a line feed.
    MakeTree(tree.path(), {"one.txt", "caf\xc3\xa9.txt", "saved/"});
    MakeFile(tree / "tab\there.txt");
    MakeFile(tree / "line\nfeed.txt");
    MakeFile(tree / "latin-\xe9t\xe9.txt");
    const std::string target =
        c.type_path ? tree / "saved/out.txt"
                    : tree / (tree.path().substr(tree.path().rfind('/') + 1) + ".txt");
    if (c.existing) MakeFile(target, kOld, 0640);
    ChangeMode(tree / "saved", c.unprivileged ? ModeForUnprivileged(5) : 0755);

    DesktopSession app(QLX_QUELLIX_BINARY, c.unprivileged, c.environment);
    app.ClickAt(kFieldX, kFieldY);
    app.Type(tree.path());
    app.ClickAt(kListX, kListY);
    app.DismissDialog("Listing Complete");

    ChooseSaveListing(app);
    if (c.type_path) {
      SaveAs(app, target);
    } else {
      app.DismissDialog("Save Listing");
    }
    if (c.saved) {
      ASSERT_NE(0u, app.WaitForWindow("Quellix 2")) << "the program went on";
      EXPECT_FALSE(app.HasWindow("Listing Not Saved"));
      app.ClickAt(kCopyX, kCopyY);
      app.DismissDialog("Copy Complete");
      const std::string copied = ReadClipboard();
      ASSERT_NE(std::string::npos, copied.find("one.txt\n")) << copied;
      EXPECT_EQ(copied, ReadFile(target)) << "byte for byte what Copy gives";
      EXPECT_EQ(c.existing ? 0640 : 0666 & ~Umask(), ModeOf(target));
    } else {
      app.DismissDialog("Listing Not Saved");
      EXPECT_EQ(kOld, ReadFile(target)) << "the file that was there is whole";
      EXPECT_EQ(std::set<std::string>{"out.txt"}, NamesIn(tree / "saved"))
          << "no new file left behind";
    }
    app.ClickAt(kQuitX, kQuitY);
    EXPECT_EQ(0, app.WaitForExit());
  }
}

}  // namespace
}  // namespace qlx::testing

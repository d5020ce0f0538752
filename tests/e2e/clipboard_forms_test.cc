// The listing as every X client asks for it: the UTF-8 forms, and STRING, TEXT and
// COMPOUND_TEXT for clients built on Xt, Xaw or Motif, from the CLIPBOARD and from PRIMARY, with
// the bytes GTK 2 gave for them, under a UTF-8 locale and under LANG=C. And one such client for
// real: xedit (Xaw) receives a middle-click paste.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/desktop_session.h"
#include "tests/e2e/private_desktop.h"
#include "tests/e2e/window_points.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_tree.h"

namespace qlx::testing {
namespace {

// One name with what tells the forms apart: a Latin-1 letter, the euro sign (beyond Latin-1),
// a tab, a control byte and a CJK character.
constexpr const char* kName = "caf\xc3\xa9\t\xe2\x82\xac\x01\xe6\x97\xa5.txt";

// What another program gets when it pastes `selection` in the form `target`; "refused" when
// the program refuses.
std::string Paste(const std::string& selection, const std::string& target) {
  // xclip's complaint about a refusal is not the test's output.
  CommandResult result =
      RunCommand({"sh", "-c", "exec timeout 20 xclip -o -selection \"$0\" -t \"$1\" 2>/dev/null",
                  selection, target});
  return result.status == 0 ? result.output : "refused";
}

std::unique_ptr<DesktopSession> ListCopyAndSelect(const TempDir& tree, const std::string& lang) {
  auto app = std::make_unique<DesktopSession>(
      QLX_QUELLIX_BINARY, false, std::vector<std::string>{"LANG=" + lang, "LC_ALL=" + lang});
  app->ListAndCopy(tree.path());
  // The whole memo selected, for PRIMARY.
  app->ClickAt(kMemoX, kMemoY);
  app->Keys({"ctrl+a"});
  return app;
}

TEST(ClipboardForms, EveryTextFormFromBothSelections) {
  TempDir tree;
  MakeFile(tree / kName);
  const std::string listing = std::string(kName) + "\n";
  // GTK 2.24's bytes for this listing (gtk_selection_data_set_text, recorded).
  const std::string latin1 = "caf\xe9\t\\u20ac\\u65e5.txt\n";
  const std::string iso2022 = "caf\xe9\t\x1b-b\xa4\x1b$(BF|\x1b(B.txt\n";
  struct Case {
    const char* lang;
    const char* target;
    std::string expected;
  };
  const Case cases[] = {
      {"C.UTF-8", "UTF8_STRING", listing},
      {"C.UTF-8", "text/plain;charset=utf-8", listing},
      {"C.UTF-8", "STRING", latin1},
      {"C.UTF-8", "TEXT", iso2022},
      {"C.UTF-8", "COMPOUND_TEXT", iso2022},
      {"C", "UTF8_STRING", listing},
      {"C", "text/plain;charset=utf-8", listing},
      {"C", "STRING", latin1},
      {"C", "TEXT", latin1},
      {"C", "COMPOUND_TEXT", "refused"},
  };
  PrivateDesktop desktop(/*clipboard_manager=*/false);
  for (const char* lang : {"C.UTF-8", "C"}) {
    SCOPED_TRACE(std::string("LANG=") + lang);
    std::unique_ptr<DesktopSession> app = ListCopyAndSelect(tree, lang);
    for (const char* selection : {"clipboard", "primary"}) {
      SCOPED_TRACE(selection);
      for (const Case& c : cases) {
        if (std::string(c.lang) != lang) continue;
        SCOPED_TRACE(c.target);
        EXPECT_EQ(c.expected, Paste(selection, c.target));
      }
    }
    app->ClickAt(kQuitX, kQuitY);
    EXPECT_EQ(0, app->WaitForExit());
  }
}

// A real client of the older forms: xedit, built on Xaw, pastes PRIMARY with the middle button
// (it asks for none of the UTF-8 forms) and saves with Ctrl+X Ctrl+S. Without them it got
// nothing at all.
TEST(ClipboardForms, AnXawClientPastesTheListing) {
  PrivateDesktop desktop(/*clipboard_manager=*/false);
  TempDir tree;
  MakeFile(tree / "caf\xc3\xa9.txt");
  MakeFile(tree / "\xe2\x82\xacuro.txt");
  TempDir edited;
  const std::string file = edited / "pasted.txt";
  MakeFile(file);
  std::unique_ptr<DesktopSession> app = ListCopyAndSelect(tree, "C.UTF-8");

  const CommandResult started = RunCommand(
      {"sh", "-c", "LANG=C.UTF-8 LC_ALL=C.UTF-8 xedit \"$0\" >/dev/null 2>&1 & echo $!", file});
  ASSERT_EQ(0, started.status);
  const std::string xedit_pid = started.output.substr(0, started.output.find('\n'));
  std::string window;
  for (int tries = 0; tries < 200 && window.empty(); ++tries) {
    window = RunCommand({"xdotool", "search", "--onlyvisible", "--classname", "xedit"}).output;
    if (window.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_FALSE(window.empty()) << "xedit showed no window";
  window = window.substr(0, window.find('\n'));
  // The middle of its text area; the keys then go where the pointer is.
  RunCommand({"xdotool", "windowfocus", "--sync", window});
  RunCommand({"xdotool", "mousemove", "--window", window, "295", "250"});
  RunCommand({"xdotool", "click", "2"});
  RunCommand({"xdotool", "key", "--delay", "50", "ctrl+x", "ctrl+s"});
  std::string saved;
  for (int tries = 0; tries < 200 && saved.empty(); ++tries) {
    std::ifstream in(file);
    saved.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (saved.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  RunCommand({"kill", xedit_pid});
  // xedit takes text as Latin-1 and asks for compound text: it shows "café.txt" and keeps the
  // compound text's escape before the euro sign, which it cannot show; the file holds what it
  // was given, the bytes GTK 2 gave it.
  EXPECT_EQ((std::vector<std::string>{"\x1b-b\xa4uro.txt", "caf\xe9.txt"}), SortedLines(saved));
  app->ClickAt(kQuitX, kQuitY);
  EXPECT_EQ(0, app->WaitForExit());
}

}  // namespace
}  // namespace qlx::testing

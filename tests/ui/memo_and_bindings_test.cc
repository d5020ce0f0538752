// The memo's operations on the real window, and the handler bindings of the form description.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <tuple>

#include "memo/memo_view.h"
#include "tests/components/gui_test_support.h"
#include "tests/ui/command_test_support.h"
#include "ui/unit1.h"

namespace qlx::ui {
namespace {

using qlx::testing::FlushEvents;

// Exercises the memo of the real window and then checks the signal bindings in the form
// description. The memo tests append lines, select, copy and clear through the control, and
// compare its Text with what the view itself holds, so a line that waits somewhere before reaching
// the view would show. The binding test needs no window: it reads the description as text,
// collects triples of object, signal and handler, and compares them with the wanted set.
class MemoTest : public testing::CommandTest {
 protected:
  components::TMemo& Memo() { return qlxForm1->qlxMemo1; }
  /// Characters in the view itself, read without any flush.
  int BufferChars() { return static_cast<int>(memo::memo_view::CharCount(Memo().View())); }
};

TEST_F(MemoTest, AppendedLinesEndWithLineFeedsAndInvalidBytesAreRepaired) {
  struct Case {
    const char* name;
    std::string line;
    std::string shown;
  };
  // Each byte that is not valid UTF-8 becomes a U+FFFD of its own, written ef bf bd: the lone e9
  // gives one, the cut e2 82 gives two.
  const Case cases[] = {
      {"plain", "file.txt", "file.txt\n"},
      {"empty", "", "\n"},
      {"tab separated", "a/\t/x/a\t-", "a/\t/x/a\t-\n"},
      {"UTF-8", "caf\xc3\xa9", "caf\xc3\xa9\n"},
      {"Latin-1 byte", "caf\xe9", "caf\xef\xbf\xbd\n"},
      {"cut sequence", "x\xe2\x82", "x\xef\xbf\xbd\xef\xbf\xbd\n"},
  };
  std::string expected;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Memo().Append(c.line);
    expected += c.shown;
    EXPECT_EQ(expected, Memo().Text());
  }
  Memo().Clear();
  EXPECT_EQ("", Memo().Text());
  EXPECT_EQ(0, BufferChars());
}

TEST_F(MemoTest, EveryLineIsInTheViewOnceAppended) {
  Memo().Append("first");
  EXPECT_EQ(6, BufferChars()) << "no read and no paint needed";
  FlushEvents();
  EXPECT_EQ(6, BufferChars());

  Memo().Clear();
  const std::string line(99, 'x');
  const std::size_t lines = 7871;  // about 787 KB: a listing of some size
  for (std::size_t i = 0; i < lines; ++i) Memo().Append(line);
  EXPECT_EQ(static_cast<int>(lines * 100), BufferChars()) << "large listings go in as made";
  EXPECT_EQ(static_cast<int>(lines * 100), static_cast<int>(Memo().Text().size()));
  Memo().Append("tail");
  Memo().Clear();
  EXPECT_EQ("", Memo().Text()) << "Clear drops pending lines as well";
}

TEST_F(MemoTest, SelectCopyAndCaret) {
  for (const char* line : {"one", "two", "three"}) Memo().Append(line);
  Memo().CaretToEnd();
  // Line feeds count as characters: 4 for "one", 4 for "two" and 6 for "three" make 14.
  EXPECT_EQ(14, Caret());
  EXPECT_EQ(0, Memo().SelectionLength());

  Memo().SelectAll();
  EXPECT_EQ(0, Memo().SelectionStart());
  EXPECT_EQ(14, Memo().SelectionLength());
  EXPECT_EQ("one\ntwo\nthree\n", Memo().SelectedText());
  Memo().CopyToClipboard();
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  // This runs the main loop until the text arrives and hands over a new string, which the test
  // must free.
  gchar* copied = gtk_clipboard_wait_for_text(clipboard);
  EXPECT_STREQ("one\ntwo\nthree\n", copied);
  g_free(copied);

  Memo().SetSelectionLength(0);
  EXPECT_EQ(0, Memo().SelectionLength());
  EXPECT_EQ(0, Caret());
  EXPECT_EQ("one\ntwo\nthree\n", Memo().Text()) << "selecting changes no text";

  Memo().Clear();
  Memo().SelectAll();
  Memo().CopyToClipboard();
  copied = gtk_clipboard_wait_for_text(clipboard);
  EXPECT_STREQ("one\ntwo\nthree\n", copied) << "an empty memo leaves the clipboard alone";
  g_free(copied);
}

TEST_F(MemoTest, CaretMovesScrollTheView) {
  for (int i = 0; i < 500; ++i) Memo().Append("line " + std::to_string(i) + std::string(80, '-'));
  GtkAdjustment* vertical =
      gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(Memo().Handle()));
  Memo().CaretToEnd();
  FlushEvents();
  // An adjustment's value ends at its upper bound less one page, so equality means the view cannot
  // scroll further down.
  EXPECT_DOUBLE_EQ(gtk_adjustment_get_upper(vertical) - gtk_adjustment_get_page_size(vertical),
                   gtk_adjustment_get_value(vertical));
  Memo().CaretToStart();
  FlushEvents();
  EXPECT_DOUBLE_EQ(0.0, gtk_adjustment_get_value(vertical));
}

TEST(FormDescriptionTest, BindsTheTenHandlersToTheirControlsAndEvents) {
  // Building the window proves every handler name resolves; this proves each sits where it
  // belongs.
  std::string description = components::LoadResourceText(kUnit1Description);
  std::set<std::tuple<std::string, std::string, std::string>> found;
  // The pattern itself holds a quote after a parenthesis, so the raw string needs its own
  // delimiter. It expects class before id, and the tag on one line.
  std::regex object_re(R"re(<object class="[^"]+" id="([^"]+)")re");
  std::regex signal_re(R"re(<signal name="([^"]+)" handler="([^"]+)")re");
  std::istringstream lines(description);
  std::string line;
  std::string object;
  std::smatch match;
  while (std::getline(lines, line)) {
    if (std::regex_search(line, match, object_re)) object = match[1];
    // A signal is filed under the last object id read, so an object's tag must come before its
    // signals.
    if (std::regex_search(line, match, signal_re)) found.emplace(object, match[1], match[2]);
  }
  std::set<std::tuple<std::string, std::string, std::string>> wanted;
  // Four buttons with three signals each plus the memo's entry make 13 triples but ten handlers,
  // as the leave handler is shared.
  for (const char* button : {"List", "Copy", "About", "Quit"}) {
    std::string id = std::string("qlx") + button;
    wanted.emplace(id, "clicked", id + "Click");
    wanted.emplace(id, "enter-notify-event", id + "MouseEnter");
    wanted.emplace(id, "leave-notify-event", "qlxMouseLeave");
  }
  // The memo's context menu: Save Listing….
  wanted.emplace("qlxMemo1Text", "save-listing", "qlxMemo1SaveListing");
  EXPECT_EQ(wanted, found);
}

}  // namespace
}  // namespace qlx::ui

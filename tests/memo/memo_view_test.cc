// QlxMemoView on a real window under an X server: its text and line index, what it lays out,
// its scroll bars, selection by keys and mouse, the clipboards and its accessible text.
#include "memo/memo_view.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "glib_support/signals.h"
#include "memo/memo_text.h"
#include "memo/memo_view_private.h"
#include "tests/components/gui_test_support.h"

namespace qlx::memo {
namespace {

using qlx::testing::FlushEvents;
using qlx::testing::PressKey;
namespace mv = memo_view;

/// What another program pastes from the CLIPBOARD (xclip reading it), while this process keeps
/// its event loop running to serve the request; "<failed>" when xclip fails or takes too long.
std::string PastedByAnotherProgram() {
  // Run without a shell, one argument per entry. GLib's parameter is not const, hence the cast
  // below.
  const gchar* argv[] = {"xclip", "-o", "-selection", "clipboard", nullptr};
  GPid pid = 0;
  gint out = -1;
  // G_SPAWN_DO_NOT_REAP_CHILD leaves the child to the waitpid below; without it GLib would take
  // the exit status first. G_SPAWN_SEARCH_PATH finds xclip through PATH.
  if (!g_spawn_async_with_pipes(nullptr, const_cast<gchar**>(argv), nullptr,
                                GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
                                nullptr, nullptr, &pid, nullptr, &out, nullptr, nullptr)) {
    return "<failed>";
  }
  // A blocking read would hang both sides: xclip writes nothing until this process has served the
  // selection, and this process serves it from its event loop, which would not run while it waits
  // in read.
  fcntl(out, F_SETFL, O_NONBLOCK);
  std::string pasted;
  char buffer[65536];
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // A read of 0 means xclip has closed its output and everything is in. A negative result normally
  // means nothing is there yet, so pending events, the selection requests among them, are handled
  // before the next try a millisecond later.
  while (std::chrono::steady_clock::now() < deadline) {
    ssize_t got = read(out, buffer, sizeof buffer);
    if (got > 0) {
      pasted.append(buffer, std::size_t(got));
    } else if (got == 0) {
      break;
    } else {
      while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
      g_usleep(1000);
    }
  }
  close(out);
  int status = 0;
  // Checks how xclip ended, so that its failure is reported as "<failed>" and not taken for an
  // empty clipboard.
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return "<failed>";
  }
  g_spawn_close_pid(pid);
  return pasted;
}

/// A window holding a button and the view in a scrolled window of the memo's size, with scroll
/// bars shown only when needed.
class MemoViewTest : public ::testing::Test {
 protected:
  // Builds the window afresh for each test and flushes the events, since the tests use the view's
  // GdkWindow and allocation straight away. The button gives the focus another place to be, which
  // the focus and caret tests need.
  void SetUp() override {
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget* box = gtk_vbox_new(FALSE, 0);
    gtk_container_add(GTK_CONTAINER(window), box);
    button = gtk_button_new_with_label("Other");
    gtk_box_pack_start(GTK_BOX(box), button, FALSE, FALSE, 0);
    scroller = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_AUTOMATIC,
                                   GTK_POLICY_AUTOMATIC);
    // Some tests lean on this size: fifty characters must fit across it, and y = 200 must be
    // inside the view but below four lines.
    gtk_widget_set_size_request(scroller, 530, 263);
    gtk_box_pack_start(GTK_BOX(box), scroller, FALSE, FALSE, 0);
    widget = qlx_memo_view_new();
    view = QLX_MEMO_VIEW(widget);
    gtk_container_add(GTK_CONTAINER(scroller), widget);
    gtk_widget_show_all(window);
    gtk_window_present(GTK_WINDOW(window));
    FlushEvents();
  }
  void TearDown() override {
    // Destroying the window takes the button, the scroller and the view with it, so the pointers
    // below own nothing.
    gtk_widget_destroy(window);
    FlushEvents();
  }

  void Append(std::initializer_list<std::string> lines) {
    for (const std::string& line : lines) mv::AppendLine(view, line);
  }
  GtkAdjustment* Vertical() {
    return gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scroller));
  }
  // A scrolled window may have no scroll bar widget at all, which counts as not shown.
  bool BarShown(GtkWidget* bar) { return bar != nullptr && gtk_widget_get_visible(bar); }
  bool HorizontalBar() {
    return BarShown(gtk_scrolled_window_get_hscrollbar(GTK_SCROLLED_WINDOW(scroller)));
  }
  bool VerticalBar() {
    return BarShown(gtk_scrolled_window_get_vscrollbar(GTK_SCROLLED_WINDOW(scroller)));
  }
  int VisibleLines() {
    GtkAllocation a;
    gtk_widget_get_allocation(widget, &a);
    // The division drops a line that is partly in view and the 1 adds it back: 250 pixels of
    // 20-pixel lines give 12 + 1 = 13.
    return a.height / mv::LineHeight(view) + 1;
  }
  /// Sends a real button event (press, double or triple press by repeating) to the view.
  void Click(double x, double y, int presses = 1, GdkModifierType modifiers = GdkModifierType(0)) {
    GdkWindow* window_of_view = gtk_widget_get_window(widget);
    // The presses follow one another without events being handled in between, so they fall close
    // enough in time for GDK to make a double or triple press of them. A failing ASSERT leaves
    // this helper, not the test that called it.
    for (int i = 0; i < presses; ++i) {
      ASSERT_TRUE(
          gdk_test_simulate_button(window_of_view, int(x), int(y), 1, modifiers, GDK_BUTTON_PRESS));
      ASSERT_TRUE(gdk_test_simulate_button(window_of_view, int(x), int(y), 1, modifiers,
                                           GDK_BUTTON_RELEASE));
    }
    FlushEvents();
  }
  /// A real press and release of mouse button `number` at x, y of the view.
  void ClickWith(guint number, int x, int y) {
    GdkWindow* window_of_view = gtk_widget_get_window(widget);
    ASSERT_TRUE(gdk_test_simulate_button(window_of_view, x, y, number, GdkModifierType(0),
                                         GDK_BUTTON_PRESS));
    ASSERT_TRUE(gdk_test_simulate_button(window_of_view, x, y, number, GdkModifierType(0),
                                         GDK_BUTTON_RELEASE));
    FlushEvents();
  }
  /// A key press and where it must leave the selection.
  struct KeyCase {
    guint key;
    GdkModifierType modifiers;
    std::size_t anchor, caret;
  };
  /// Presses each case's key in turn and checks the selection after it.
  void ExpectKeys(std::span<const KeyCase> cases) {
    // Each row starts from the selection the row before it left, so the order of the rows is part
    // of the test, and one wrong move can make later rows fail too.
    for (const KeyCase& c : cases) {
      SCOPED_TRACE(std::string(gdk_keyval_name(c.key)) + " with " + std::to_string(c.modifiers));
      PressKey(widget, c.key, c.modifiers);
      mv::Selection got = mv::GetSelection(view);
      EXPECT_EQ(c.anchor, got.anchor);
      EXPECT_EQ(c.caret, got.caret);
    }
  }
  std::string ClipboardText(GdkAtom selection) {
    gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(selection));
    std::string result = text != nullptr ? text : "<none>";
    g_free(text);
    return result;
  }

  GtkWidget* window = nullptr;
  GtkWidget* button = nullptr;
  GtkWidget* scroller = nullptr;
  // `widget` and `view` are the same object under two types, for GTK's calls and for the memo's
  // own.
  GtkWidget* widget = nullptr;
  QlxMemoView* view = nullptr;
};

// A new font or density changes the line height: the line at the top of the view stays there,
// where keeping the pixel offset would show another part of the listing.
TEST_F(MemoViewTest, AFontOrDensityChangeKeepsTheFirstLineInView) {
  for (int i = 0; i < 2000; ++i) mv::AppendLine(view, "line " + std::to_string(i));
  FlushEvents();
  // These settings are shared by the whole process, so the values found here are kept and the last
  // step sets them again for the tests that follow.
  GtkSettings* settings = gtk_settings_get_default();
  gchar* font = nullptr;
  gint dpi = 0;
  g_object_get(settings, "gtk-font-name", &font, "gtk-xft-dpi", &dpi, nullptr);
  // g_object_get hands over its own copy of the string, which is freed once it has been copied
  // here.
  const std::string desktop_font = font;
  g_free(font);
  gtk_adjustment_set_value(Vertical(), 1234.0 * mv::LineHeight(view));
  FlushEvents();
  struct Step {
    const char* name;
    const char* font;
    int dpi;
  };
  // gtk-xft-dpi counts in 1024ths of a dot per inch, so 192 * 1024 is 192 dpi. The "back" step is
  // both a check and the clean-up.
  const Step steps[] = {{"larger text", "Sans 30", dpi},
                        {"smaller text", "Sans 7", dpi},
                        {"denser screen", "Sans 7", 192 * 1024},
                        {"back", desktop_font.c_str(), dpi}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    g_object_set(settings, "gtk-font-name", step.font, "gtk-xft-dpi", step.dpi, nullptr);
    FlushEvents();
    const double top = gtk_adjustment_get_value(Vertical());
    EXPECT_EQ(1234, int(top) / mv::LineHeight(view)) << "offset " << top;
  }
}

// The same rules as for the model alone, asked through the view's functions, so the view must pass
// lines on unchanged and report the model's counts.
TEST_F(MemoViewTest, LinesAreWhatLineFeedsSeparate) {
  struct Case {
    const char* name;
    std::string line;
    std::string text_after;  // the whole text once this line is in
    std::size_t lines_after;
    std::size_t chars_after;
  };
  const Case cases[] = {
      {"plain", "file.txt", "file.txt\n", 2, 9},
      {"empty", "", "file.txt\n\n", 3, 10},
      {"a name holding a line feed makes two lines", "two\nlines", "file.txt\n\ntwo\nlines\n", 5,
       20},
      {"multi-byte characters count once", "caf\xc3\xa9\t\xe2\x82\xac",
       "file.txt\n\ntwo\nlines\ncaf\xc3\xa9\t\xe2\x82\xac\n", 6, 27},
      {"a Latin-1 byte becomes U+FFFD in its own line only", "x\xe9y",
       "file.txt\n\ntwo\nlines\ncaf\xc3\xa9\t\xe2\x82\xac\nx\xef\xbf\xbdy\n", 7, 31},
  };
  // The text builds up from row to row: the Latin-1 row adds x, U+FFFD, y and a feed, taking 27
  // characters to 31.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mv::AppendLine(view, c.line);
    EXPECT_EQ(c.text_after, mv::Text(view));
    EXPECT_EQ(c.lines_after, mv::LineCount(view));
    EXPECT_EQ(c.chars_after, mv::CharCount(view));
  }
  mv::Clear(view);
  EXPECT_EQ("", mv::Text(view));
  EXPECT_EQ(1u, mv::LineCount(view));
  EXPECT_EQ(0u, mv::CharCount(view));
}

TEST_F(MemoViewTest, CharacterOffsetsCrossLinesAndMultiByteCharacters) {
  Append({"\xc3\xa9t\xc3\xa9", "a\nb", "\xe2\x82\xac"});  // "été\na\nb\n€\n": 10 characters
  struct Case {
    std::size_t anchor, caret;
    std::string selected;
  };
  // Offsets count characters, with the range's end left out: 2 to 5 is é, the feed and a. {9, 8}
  // runs backwards and still selects the €, which is character 8. An offset past the end, such as
  // 99, is brought back to 10.
  const Case cases[] = {
      {0, 3, "\xc3\xa9t\xc3\xa9"}, {2, 5, "\xc3\xa9\na"},   {5, 8, "\nb\n"},
      {9, 8, "\xe2\x82\xac"},      {0, 99, mv::Text(view)}, {4, 4, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.anchor) + ".." + std::to_string(c.caret));
    mv::SetSelection(view, {c.anchor, c.caret}, false);
    EXPECT_EQ(c.selected, mv::SelectedText(view));
    mv::Selection got = mv::GetSelection(view);
    // The anchor and the caret come back in the order they were given, so a backward selection
    // keeps its direction.
    EXPECT_EQ(std::min<std::size_t>(c.anchor, 10), got.anchor);
    EXPECT_EQ(std::min<std::size_t>(c.caret, 10), got.caret);
  }
}

TEST_F(MemoViewTest, OnlyTheLinesOnScreenAreLaidOut) {
  const std::size_t kLines = 1000000;
  // Building the window may already have laid out lines, so the test compares differences of this
  // counter and not its value.
  std::size_t before = mv::LinesLaidOut(view);
  std::string line = "folder/sub/name-000000.txt\t/tmp/x/folder/sub/name.txt\t1234";
  for (std::size_t i = 0; i < kLines; ++i) {
    // Index 16 is the first digit after "name-", so the lines differ while staying equally long.
    line[16] = char('0' + i % 10);
    mv::AppendLine(view, line);
  }
  // Asked before any events are flushed, so this covers the appending alone.
  EXPECT_EQ(before, mv::LinesLaidOut(view)) << "appending lays out nothing";
  EXPECT_EQ(kLines + 1, mv::LineCount(view));

  // Painting, the scroll ranges and the widest line together stay within a few screens: the
  // widest line is among 32 candidates for each column of these three-field lines.
  const std::size_t bound = std::size_t(VisibleLines()) * 3 + 32 * 3;
  FlushEvents();
  std::size_t after_paint = mv::LinesLaidOut(view);
  EXPECT_LE(after_paint - before, bound);
  EXPECT_TRUE(VerticalBar());

  // Jumps to the middle, where nothing has been painted yet. The same bound holds, counted from
  // the first paint.
  gtk_adjustment_set_value(Vertical(), gtk_adjustment_get_upper(Vertical()) / 2);
  FlushEvents();
  EXPECT_LE(mv::LinesLaidOut(view) - after_paint, bound) << "scrolling paints one screen";

  // The offset equal to the character count lies behind the last line feed, on the empty last
  // line. Bringing it into view must scroll to the adjustment's greatest value, which is the upper
  // end less one page.
  mv::SetSelection(view, {mv::CharCount(view), mv::CharCount(view)}, true);
  FlushEvents();
  EXPECT_DOUBLE_EQ(gtk_adjustment_get_upper(Vertical()) - gtk_adjustment_get_page_size(Vertical()),
                   gtk_adjustment_get_value(Vertical()))
      << "the caret after the last line brings the end into view";
}

TEST_F(MemoViewTest, ScrollBarsShowOnlyWhileNeeded) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;  // appended to what the rows before left
    bool horizontal, vertical;
  };
  const Case cases[] = {
      {"short lines", {"a", "b\tc"}, false, false},
      {"a line of fifty characters still fits", {std::string(50, 'x')}, false, false},
      {"tabs reach far with few characters", {std::string(80, '\t') + "x"}, true, false},
      {"lines past the height", std::vector<std::string>(40, "line"), true, true},
  };
  // Lines stay from one row to the next, so the last row still has the line of eighty tabs and
  // expects both bars.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& line : c.lines) mv::AppendLine(view, line);
    FlushEvents();
    EXPECT_EQ(c.horizontal, HorizontalBar());
    EXPECT_EQ(c.vertical, VerticalBar());
  }
  // Emptying the text must take back the width as well as the height, or a bar would stay for
  // lines that are gone.
  mv::Clear(view);
  FlushEvents();
  EXPECT_FALSE(HorizontalBar());
  EXPECT_FALSE(VerticalBar());
}

TEST_F(MemoViewTest, WidestLineIsMeasuredExactly) {
  // Lines of equal length but very different widths, lines whose shaping differs from the sum of
  // their characters, and lines of every number of fields, up to far more than there are
  // columns: the widest as laid out must win. The oracle is each line's end as the view draws
  // it, asked of every line.
  std::vector<std::string> lines;
  // The step of 3 over nine characters makes each line repeat three of them. For i = 0 these are
  // 'i', 'A' and the tab, so its 40 characters hold 13 tabs and 14 fields; i = 1 repeats 'W', 'V'
  // and a space and has a single field.
  for (int i = 0; i < 300; ++i) {
    std::string line;
    for (int j = 0; j < 40 + i % 37; ++j) line += "iWlAV.\t m"[(i * 7 + j * 3) % 9];
    lines.push_back(line);
  }
  // A and V are commonly kerned closer together, so adding up the widths of single characters can
  // overstate this line.
  lines.push_back("AVAVAVAVAVAVAVAVAVAVAVAVAVAVAVAVAVAVAVAVAVAVAVAVAVAVAV");
  for (const std::string& line : lines) mv::AppendLine(view, line);
  const MemoText& text = memo_view_private::Text(view);
  int widest = 0;
  for (std::size_t line = 0; line < text.LineCount(); ++line) {
    // The box of the byte at a line's end starts where the drawn line stops, so its x is the
    // line's width. Asking it of every line is fine for some 300 lines; the view itself must find
    // the widest without doing so.
    widest = std::max(widest, memo_view_private::CharacterBox(view, text.LineEndByte(line)).x);
  }
  EXPECT_EQ(widest, mv::WidestLineWidth(view));
}

TEST_F(MemoViewTest, KeysMoveTheCaretAndShiftExtends) {
  // Lines of one repeated character, so that a column is the same x on every line.
  Append({"xxx", "xxx", "xxxxx"});  // 14 characters, 4 lines
  // Keys go to the focus widget, so the view has to have the focus before the table runs.
  gtk_widget_grab_focus(widget);
  FlushEvents();
  const auto none = GdkModifierType(0);
  const auto shift = GDK_SHIFT_MASK;
  const auto control = GDK_CONTROL_MASK;
  const KeyCase cases[] = {
      {GDK_Right, none, 1, 1},       {GDK_Right, shift, 1, 2},
      {GDK_End, shift, 1, 3},        {GDK_Down, none, 7, 7},
      {GDK_Down, none, 11, 11},      {GDK_Up, shift, 11, 7},
      {GDK_Home, none, 4, 4},        {GDK_Left, none, 3, 3},
      {GDK_End, control, 14, 14},    {GDK_Page_Up, shift, 14, 0},
      {GDK_Page_Down, none, 14, 14}, {GDK_Home, GdkModifierType(control | shift), 14, 0},
      {GDK_a, control, 14, 0},
  };
  ExpectKeys(cases);
  PressKey(widget, GDK_c, GDK_CONTROL_MASK);
  // Copies the selection that Ctrl+A, the last row of the table, has left.
  EXPECT_EQ("xxx\nxxx\nxxxxx\n", ClipboardText(GDK_SELECTION_CLIPBOARD));
  // Tab must go on to the next widget, since a read-only text has no use for it.
  PressKey(widget, GDK_Tab);
  EXPECT_FALSE(gtk_widget_has_focus(widget)) << "Tab leaves the view";
}

TEST_F(MemoViewTest, MouseSelects) {
  Append({"alpha beta", "gamma", "delta"});
  const double line_height = mv::LineHeight(view);
  const double middle_of_line_1 = line_height * 1.5;
  // Makes sure that the focus found after the first click came from that click.
  EXPECT_FALSE(gtk_widget_has_focus(widget));
  struct Case {
    const char* name;
    double x, y;
    int presses;
    GdkModifierType modifiers;
    std::string selected;
    std::size_t caret;
  };
  // The lines start at 11, 17 and 23. A click past the end of "gamma" stops before its feed, at
  // 16, and the Shift click then extends from that 16 back to 0, so these two rows must stay in
  // this order. The triple click takes the feed too, hence 17.
  const Case cases[] = {
      {"a click puts the caret", 1, middle_of_line_1, 1, GdkModifierType(0), "", 11},
      {"past the end of a line", 400, middle_of_line_1, 1, GdkModifierType(0), "", 16},
      {"shift extends", 1, line_height * 0.5, 1, GDK_SHIFT_MASK, "alpha beta\ngamma", 0},
      {"below the text: the last line", 1, 200, 1, GdkModifierType(0), "", 23},
      {"double click selects a word", 1, line_height * 0.5, 2, GdkModifierType(0), "alpha", 5},
      {"triple click selects a line", 1, middle_of_line_1, 3, GdkModifierType(0), "gamma\n", 17},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Click(c.x, c.y, c.presses, c.modifiers);
    EXPECT_TRUE(gtk_widget_has_focus(widget)) << "a click focuses the view";
    EXPECT_EQ(c.selected, mv::SelectedText(view));
    EXPECT_EQ(c.caret, mv::GetSelection(view).caret);
  }
  // A drag from the start of line 0 into line 2.
  GdkWindow* window_of_view = gtk_widget_get_window(widget);
  ASSERT_TRUE(gdk_test_simulate_button(window_of_view, 1, int(line_height * 0.5), 1,
                                       GdkModifierType(0), GDK_BUTTON_PRESS));
  GdkEvent* motion = gdk_event_new(GDK_MOTION_NOTIFY);
  // gdk_event_free drops the event's reference to its window, so the event must be given one of
  // its own.
  motion->motion.window = GDK_WINDOW(g_object_ref(window_of_view));
  motion->motion.x = 400;
  motion->motion.y = line_height * 2.5;
  // The state says that button 1 is held, as it would be in a real motion event during a drag.
  motion->motion.state = GDK_BUTTON1_MASK;
  motion->motion.send_event = TRUE;
  // The press has to be handled before the motion, which gtk_main_do_event delivers at once
  // without going through the queue.
  FlushEvents();
  gtk_main_do_event(motion);
  gdk_event_free(motion);
  ASSERT_TRUE(gdk_test_simulate_button(window_of_view, 400, int(line_height * 2.5), 1,
                                       GDK_BUTTON1_MASK, GDK_BUTTON_RELEASE));
  FlushEvents();
  // x = 400 is past the end of "delta", so the selection stops before that line's feed.
  EXPECT_EQ("alpha beta\ngamma\ndelta", mv::SelectedText(view));
}

TEST_F(MemoViewTest, CopyGivesTheClipboardItsOwnCopy) {
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_set_text(clipboard, "before", -1);
  // With nothing selected the copy must report false and leave what the clipboard already holds.
  EXPECT_FALSE(mv::CopySelection(view, GDK_SELECTION_CLIPBOARD)) << "nothing selected";
  EXPECT_EQ("before", ClipboardText(GDK_SELECTION_CLIPBOARD));

  Append({"one", "t\xc3\xa9st", "three"});
  mv::SelectAll(view);
  // 4, 5 and 6 characters with their feeds make 15; é counts once although it takes two bytes.
  EXPECT_EQ(15u, mv::GetSelection(view).anchor);
  EXPECT_EQ(0u, mv::GetSelection(view).caret) << "the caret at the start";
  EXPECT_TRUE(mv::CopySelection(view, GDK_SELECTION_CLIPBOARD));
  // The text is emptied and refilled before anyone pastes, so the clipboard must not read from the
  // memo's present text.
  mv::Clear(view);
  Append({"replaced"});
  EXPECT_EQ("one\nt\xc3\xa9st\nthree\n", ClipboardText(GDK_SELECTION_CLIPBOARD));
}

TEST_F(MemoViewTest, AnotherProgramPastesWhatWasCopiedWhateverTheMemoDidSince) {
  // Large enough to go to the other program in many pieces.
  std::string listing;
  // Twenty thousand lines of some 44 bytes come to nearly 900 kB. `listing` collects the same
  // bytes independently as the expected paste.
  for (int i = 0; i < 20000; ++i) {
    std::string line = "folder/sub/name-" + std::to_string(i) + ".txt\t/tmp/x/\xc3\xa9t\xc3\xa9\t" +
                       std::to_string(i * 7);
    mv::AppendLine(view, line);
    listing += line + "\n";
  }
  mv::SelectAll(view);
  ASSERT_TRUE(mv::CopySelection(view, GDK_SELECTION_CLIPBOARD));
  struct Case {
    const char* name;
    std::function<void()> change;
  };
  // The changes add up: lines are appended behind the copied bytes, then the text is emptied and
  // refilled, then emptied again. Nothing is copied in between, so each paste must still give the
  // first listing.
  const Case cases[] = {
      {"unchanged", [] {}},
      {"more lines appended",
       [&] {
         Append({"appended", "after the copy"});
       }},
      {"emptied and listed again",
       [&] {
         mv::Clear(view);
         Append({"a new listing"});
       }},
      {"emptied", [&] { mv::Clear(view); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.change();
    std::string pasted = PastedByAnotherProgram();
    // The sizes are compared first because they are short to print; the contents go through
    // EXPECT_TRUE to keep a failure from printing both listings.
    EXPECT_EQ(listing.size(), pasted.size());
    EXPECT_TRUE(listing == pasted) << "the copied listing, byte for byte";
  }

  // The memo is empty after the last row, so the new copy holds these two lines alone.
  Append({"second", "copy"});
  mv::SelectAll(view);
  ASSERT_TRUE(mv::CopySelection(view, GDK_SELECTION_CLIPBOARD));
  EXPECT_EQ("second\ncopy\n", PastedByAnotherProgram()) << "a new copy replaces the old";
}

/// The memo's context menu while it is up, or null.
GtkMenu* ShownMenu(GtkWidget* view) {
  GtkMenu* shown = nullptr;
  // A menu can stay attached after it has closed, so being mapped is what counts as shown. GTK
  // owns this list, which is why it is not freed.
  for (GList* cell = gtk_menu_get_for_attach_widget(view); cell != nullptr; cell = cell->next) {
    if (gtk_widget_get_mapped(GTK_WIDGET(cell->data))) shown = GTK_MENU(cell->data);
  }
  return shown;
}

// The underscore marks the mnemonic and is part of the label as gtk_menu_item_get_label returns
// it.
constexpr const char* kSaveListing = "_Save Listing\u2026";

struct MenuItem {
  std::string stock;  // the stock id, or an item's own label; empty for a separator
  bool sensitive;
  // Lets EXPECT_EQ compare whole vectors of items, so order, number and sensitivity are checked at
  // once.
  friend bool operator==(const MenuItem&, const MenuItem&) = default;
};

std::vector<MenuItem> ItemsOf(GtkMenu* menu) {
  std::vector<MenuItem> items;
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList* cell = children; cell != nullptr; cell = cell->next) {
    GtkWidget* item = GTK_WIDGET(cell->data);
    std::string stock;
    // An image item made from stock has the stock id as its label, so it can be compared without
    // depending on the translated text.
    if (GTK_IS_IMAGE_MENU_ITEM(item) &&
        gtk_image_menu_item_get_use_stock(GTK_IMAGE_MENU_ITEM(item))) {
      stock = gtk_menu_item_get_label(GTK_MENU_ITEM(item));
    } else if (const gchar* label = gtk_menu_item_get_label(GTK_MENU_ITEM(item))) {
      // A null label and an empty one both leave the string empty, which is how a separator
      // appears in the expected lists.
      stock = label;
    }
    items.push_back({stock, gtk_widget_is_sensitive(item) != FALSE});
  }
  // The list is the caller's to free, the items in it still belong to the menu.
  g_list_free(children);
  return items;
}

// GoogleTest finds this by its name and the argument's namespace, and uses it to print items
// readably when a comparison fails.
void PrintTo(const MenuItem& item, std::ostream* out) {
  *out << (item.stock.empty() ? "separator" : item.stock)
       << (item.sensitive ? "" : " (insensitive)");
}

TEST_F(MemoViewTest, ContextMenuOfAReadOnlyText) {
  Append({"alpha beta", "gamma"});
  mv::SetSelection(view, {2, 2}, false);
  struct Opener {
    const char* name;
    std::function<void()> open;
  };
  const Opener openers[] = {
      {"right click", [&] { ClickWith(3, 5, 5); }},
      {"Menu key", [&] { PressKey(widget, GDK_Menu); }},
      {"Shift+F10", [&] { PressKey(widget, GDK_F10, GDK_SHIFT_MASK); }},
  };
  for (bool with_selection : {false, true}) {
    // The caret is at 2 with or without a selection, so the check for an unmoved caret below works
    // for both.
    mv::SetSelection(view, {with_selection ? 0u : 2u, 2}, false);
    for (const Opener& opener : openers) {
      SCOPED_TRACE(std::string(opener.name) + (with_selection ? ", a selection" : ", none"));
      // Starts from the button so that the right click has to bring the focus to the memo by
      // itself. The keys would go to the button, so for them the memo is focused first.
      gtk_widget_grab_focus(button);
      FlushEvents();
      if (std::string(opener.name) != "right click") gtk_widget_grab_focus(widget);
      FlushEvents();
      opener.open();
      ASSERT_TRUE(qlx::testing::WaitUntil([&] { return ShownMenu(widget) != nullptr; }));
      GtkMenu* menu = ShownMenu(widget);
      // Asks for the focus widget of the window, which holds whether or not the window has the
      // keyboard at that moment, as while a menu is up.
      EXPECT_TRUE(gtk_widget_is_focus(widget)) << "the memo has the focus";
      const std::vector<MenuItem> expected = {{GTK_STOCK_COPY, with_selection},
                                              {"", true},
                                              {GTK_STOCK_SELECT_ALL, true},
                                              {"", true},
                                              {kSaveListing, true}};
      EXPECT_EQ(expected, ItemsOf(menu));
      // The stock items come with the accelerators the toolkit gives them (Ctrl+C for Copy).
      GtkAccelGroup* accelerators = gtk_menu_get_accel_group(menu);
      ASSERT_NE(nullptr, accelerators);
      for (const char* stock_id : {GTK_STOCK_COPY, GTK_STOCK_SELECT_ALL}) {
        GtkStockItem stock;
        ASSERT_TRUE(gtk_stock_lookup(stock_id, &stock));
        if (std::string(stock_id) == GTK_STOCK_COPY) {
          ASSERT_EQ(guint(GDK_c), stock.keyval);
        }
        // A stock item with no key of its own has no accelerator to look for.
        if (stock.keyval == 0) continue;
        guint found = 0;
        gtk_accel_group_query(accelerators, stock.keyval, stock.modifier, &found);
        // Exactly one entry is expected at each of the six openings, so accelerators may not pile
        // up as the menu is opened again.
        EXPECT_EQ(1u, found) << stock_id;
      }
      EXPECT_EQ(2u, mv::GetSelection(view).caret) << "opening the menu leaves the caret";
      // The menu has to be gone before the next opener runs, or ShownMenu would find this one and
      // the next opener would pass without doing anything.
      PressKey(widget, GDK_Escape);
      EXPECT_TRUE(qlx::testing::WaitUntil([&] { return ShownMenu(widget) == nullptr; }));
    }
  }

  // Chosen by keys as a user does: the first item is selected when the keyboard opens it.
  gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), "before", -1);
  // "alpha " takes offsets 0 to 5, so 6 to 10 is "beta". The clipboard was set to "before" just
  // above so that an earlier copy cannot pass for this one.
  mv::SetSelection(view, {6, 10}, false);
  PressKey(widget, GDK_Menu);
  ASSERT_TRUE(qlx::testing::WaitUntil([&] { return ShownMenu(widget) != nullptr; }));
  PressKey(widget, GDK_Return);
  EXPECT_EQ("beta", ClipboardText(GDK_SELECTION_CLIPBOARD)) << "Copy copies the selection";
  PressKey(widget, GDK_F10, GDK_SHIFT_MASK);
  ASSERT_TRUE(qlx::testing::WaitUntil([&] { return ShownMenu(widget) != nullptr; }));
  // From Copy, one step down passes over the separator to Select All.
  PressKey(widget, GDK_Down);
  PressKey(widget, GDK_Return);
  EXPECT_EQ("alpha beta\ngamma\n", mv::SelectedText(view)) << "Select All";
  // Save Listing…, the last item, is the owner's to handle: the view only says it was chosen.
  int save_requests = 0;
  // Counts the signals instead of noting that one came, so a choice reported twice would fail as
  // well.
  qlx::glib_support::ConnectSignal(widget, "save-listing", [&](std::span<const GValue>) {
    ++save_requests;
    return false;
  });
  PressKey(widget, GDK_Menu);
  ASSERT_TRUE(qlx::testing::WaitUntil([&] { return ShownMenu(widget) != nullptr; }));
  // From the first item, Up goes round to the last one, Save Listing.
  PressKey(widget, GDK_Up);
  PressKey(widget, GDK_Return);
  EXPECT_TRUE(qlx::testing::WaitUntil([&] { return ShownMenu(widget) == nullptr; }));
  EXPECT_EQ(1, save_requests);

  mv::Clear(view);
  ClickWith(3, 5, 5);
  ASSERT_TRUE(qlx::testing::WaitUntil([&] { return ShownMenu(widget) != nullptr; }));
  // Without any text the three commands are insensitive, while the separators still read as
  // sensitive.
  const std::vector<MenuItem> empty = {{GTK_STOCK_COPY, false},
                                       {"", true},
                                       {GTK_STOCK_SELECT_ALL, false},
                                       {"", true},
                                       {kSaveListing, false}};
  EXPECT_EQ(empty, ItemsOf(ShownMenu(widget))) << "nothing to select in an empty memo";
  PressKey(widget, GDK_Escape);
}

TEST_F(MemoViewTest, EveryMouseButtonFocuses) {
  Append({"one", "two"});
  for (guint button_number : {1u, 2u, 3u}) {
    SCOPED_TRACE("button " + std::to_string(button_number));
    // Takes the focus away before each button, so that every press has to win it anew.
    gtk_widget_grab_focus(button);
    FlushEvents();
    ASSERT_FALSE(gtk_widget_has_focus(widget));
    ClickWith(button_number, 5, 5);
    // Button 3 also opens the context menu, which has to be closed before the focus is checked and
    // the next button is tried.
    if (ShownMenu(widget) != nullptr) PressKey(widget, GDK_Escape);
    EXPECT_TRUE(qlx::testing::WaitUntil([&] { return gtk_widget_has_focus(widget) != FALSE; }));
  }
}

TEST_F(MemoViewTest, ControlArrowsMoveByPangoWords) {
  // Words as Pango finds them: letters and digits, split by spaces, slashes, dots and tabs.
  Append({"alpha beta/gamma.txt\t42", "", "delta"});  // 31 characters
  gtk_widget_grab_focus(widget);
  FlushEvents();
  const auto control = GDK_CONTROL_MASK;
  const auto control_shift = GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK);
  // Right stops at word ends and Left at word starts: "beta" covers 6 to 10, so Right gives 10 and
  // Left gives 6. From 23, behind "42", Right passes the empty line and stops behind "delta" at
  // 30, then at the end of the text, 31. With Shift the anchor stays at 21 while the caret goes to
  // 17, 11 and back to 16; the next plain Left drops it.
  const KeyCase cases[] = {
      {GDK_Right, control, 5, 5},         {GDK_Right, control, 10, 10},
      {GDK_Right, control, 16, 16},       {GDK_Right, control, 20, 20},
      {GDK_Right, control, 23, 23},       {GDK_Right, control, 30, 30},  // over the empty line
      {GDK_Right, control, 31, 31},       {GDK_Right, control, 31, 31},  // the end stays
      {GDK_Left, control, 25, 25},        {GDK_Left, control, 21, 21},
      {GDK_Left, control_shift, 21, 17},  {GDK_Left, control_shift, 21, 11},
      {GDK_Right, control_shift, 21, 16}, {GDK_Left, control, 11, 11},
      {GDK_Left, control, 6, 6},          {GDK_Left, control, 0, 0},
      {GDK_Left, control, 0, 0},
  };
  mv::SetSelection(view, {0, 0}, false);
  ExpectKeys(cases);
  // A double click selects the same word the arrows stop at.
  const double line_height = mv::LineHeight(view);
  // Measures the text up to the middle of "gamma" in the view's own font, so the double click
  // lands inside the word whatever font is set.
  PangoLayout* oracle = gtk_widget_create_pango_layout(widget, "alpha beta/gam");
  int width = 0;
  pango_layout_get_pixel_size(oracle, &width, nullptr);
  g_object_unref(oracle);
  Click(width, line_height / 2, 2);
  EXPECT_EQ("gamma", mv::SelectedText(view));
}

TEST_F(MemoViewTest, DraggingPastAnEdgeKeepsScrollingAndSelecting) {
  for (int i = 0; i < 400; ++i) mv::AppendLine(view, "line " + std::to_string(i));
  FlushEvents();
  int x = 0;
  int y = 0;
  // xdotool moves the pointer in screen coordinates, so the view's origin on the screen is added
  // to each position.
  gdk_window_get_origin(gtk_widget_get_window(widget), &x, &y);
  GtkAllocation allocation;
  gtk_widget_get_allocation(widget, &allocation);
  // Real pointer and button (XTest through xdotool): the button stays down on the X server.
  auto pointer = [](const std::string& actions) {
    // The actions of one call run in order in one xdotool process. A failing ASSERT leaves this
    // lambda, not the test.
    ASSERT_EQ(0, std::system(("xdotool " + actions).c_str())) << actions;
    FlushEvents();
  };
  auto at = [&](int dx, int dy) {
    // --sync makes xdotool wait until the pointer has moved, so a button action after it happens
    // at the new place.
    return "mousemove --sync " + std::to_string(x + dx) + " " + std::to_string(y + dy);
  };
  pointer(at(1, 5) + " mousedown 1");
  ASSERT_TRUE(qlx::testing::WaitUntil([&] { return gtk_widget_has_focus(widget); }));
  EXPECT_FALSE(mv::DragScrolling(view)) << "inside the view nothing scrolls by itself";
  pointer(at(20, allocation.height + 30));  // below the view, and rests there
  ASSERT_TRUE(qlx::testing::WaitUntil([&] { return mv::DragScrolling(view); }));
  // Taken once scrolling is under way. The pointer does not move again, so five more lines can
  // only come from scrolling that goes on by itself.
  double first = gtk_adjustment_get_value(Vertical());
  EXPECT_TRUE(qlx::testing::WaitUntil([&] {
    return gtk_adjustment_get_value(Vertical()) > first + 5 * mv::LineHeight(view);
  })) << "the text scrolls on with the pointer at rest";
  mv::Selection selection = mv::GetSelection(view);
  EXPECT_EQ(0u, selection.anchor);
  EXPECT_GT(selection.caret, 40u) << "and the selection follows";

  // The same drag goes on above the view: the text scrolls back to its first line, farther than
  // one move of the pointer could take it, and the selection shrinks with it.
  ASSERT_GT(gtk_adjustment_get_value(Vertical()), 5 * mv::LineHeight(view));
  // The position is outside the view, yet its events keep coming: while a button is held, X sends
  // the pointer's events to the client that got the press.
  pointer(at(20, -30));
  EXPECT_TRUE(qlx::testing::WaitUntil([&] { return gtk_adjustment_get_value(Vertical()) == 0; }))
      << "the text scrolls up with the pointer at rest above it";
  mv::Selection upwards = mv::GetSelection(view);
  EXPECT_EQ(0u, upwards.anchor);
  EXPECT_LT(upwards.caret, selection.caret) << "the selection follows upwards";

  pointer("mouseup 1");
  EXPECT_TRUE(qlx::testing::WaitUntil([&] { return !mv::DragScrolling(view); }))
      << "releasing the button ends it";

  // A new drag starts where it is pressed and scrolls again past the edge; released there, the
  // text stays where it is.
  pointer(at(1, 5) + " mousedown 1");
  pointer(at(20, allocation.height + 30));
  EXPECT_TRUE(qlx::testing::WaitUntil([&] {
    return gtk_adjustment_get_value(Vertical()) > 5 * mv::LineHeight(view);
  })) << "the second drag scrolls too";
  EXPECT_EQ(0u, mv::GetSelection(view).anchor);
  EXPECT_GT(mv::GetSelection(view).caret, 40u);
  pointer("mouseup 1");
  EXPECT_TRUE(qlx::testing::WaitUntil([&] { return !mv::DragScrolling(view); }));
  double after_release = gtk_adjustment_get_value(Vertical());
  // Gives a scroll timeout left running 200 ms to become due and FlushEvents the chance to run it;
  // the offset must not have moved.
  g_usleep(200000);
  FlushEvents();
  EXPECT_DOUBLE_EQ(after_release, gtk_adjustment_get_value(Vertical()));
}

/// Sets GTK's caret settings for one test and puts them back after it.
class BlinkSettings {
 public:
  // Reads the present settings before changing them, so that the destructor can put them back even
  // when a failed ASSERT ends the test early.
  BlinkSettings(bool blink, int cycle_ms, int timeout_s) {
    g_object_get(gtk_settings_get_default(), "gtk-cursor-blink", &blink_, "gtk-cursor-blink-time",
                 &cycle_, "gtk-cursor-blink-timeout", &timeout_, nullptr);
    Set(blink, cycle_ms, timeout_s);
  }
  ~BlinkSettings() { Set(blink_, cycle_, timeout_); }
  static void Set(gboolean blink, int cycle_ms, int timeout_s) {
    g_object_set(gtk_settings_get_default(), "gtk-cursor-blink", blink, "gtk-cursor-blink-time",
                 cycle_ms, "gtk-cursor-blink-timeout", timeout_s, nullptr);
  }

 private:
  // These members are filled by g_object_get through its variable arguments, which does not check
  // their types: they have to stay gboolean and gint.
  gboolean blink_ = TRUE;
  gint cycle_ = 1200;
  gint timeout_ = 10;
};

TEST_F(MemoViewTest, CaretBlinksAsTheDesktopSaysOnlyWhileFocused) {
  Append({"one", "two"});
  {
    // A cycle of 120 ms and a timeout of 1 s keep the waits below short. The block ends these
    // settings before the second one saves and changes them again.
    BlinkSettings settings(true, 120, 1);
    EXPECT_FALSE(mv::CaretBlinking(view)) << "not focused";
    gtk_widget_grab_focus(widget);
    FlushEvents();
    EXPECT_TRUE(mv::CaretBlinking(view));
    EXPECT_TRUE(qlx::testing::WaitUntil([&] { return !mv::CaretShown(view); })) << "goes off";
    EXPECT_TRUE(qlx::testing::WaitUntil([&] { return mv::CaretShown(view); })) << "comes back";
    // A key press must show the caret at once, even in the dark half of a cycle, so this is
    // checked without waiting.
    PressKey(widget, GDK_Right);
    EXPECT_TRUE(mv::CaretShown(view)) << "a moved caret shows at once";
    // After the blink timeout without a move the caret stays, shown, and the timeout ends.
    EXPECT_TRUE(qlx::testing::WaitUntil([&] { return !mv::CaretBlinking(view); }));
    EXPECT_TRUE(mv::CaretShown(view));
    PressKey(widget, GDK_Left);
    EXPECT_TRUE(mv::CaretBlinking(view)) << "moving starts it again";
    gtk_widget_grab_focus(button);
    FlushEvents();
    EXPECT_FALSE(mv::CaretBlinking(view)) << "no timeout without the focus";
  }
  {
    // Set before the view gets the focus, so that it finds blinking turned off when it would start
    // it.
    BlinkSettings settings(false, 120, 10);
    gtk_widget_grab_focus(widget);
    FlushEvents();
    EXPECT_FALSE(mv::CaretBlinking(view)) << "blinking turned off on the desktop";
    EXPECT_TRUE(mv::CaretShown(view));
  }
}

TEST_F(MemoViewTest, PrimarySelectionFollowsTheSelection) {
  GtkClipboard* primary = gtk_clipboard_get(GDK_SELECTION_PRIMARY);
  Append({"one", "two"});
  mv::SetSelection(view, {2, 5}, false);
  // The view itself must be the owner and not just the source of the text, so that GTK can tell
  // its ownership from another's.
  EXPECT_EQ(G_OBJECT(view), gtk_clipboard_get_owner(primary));
  EXPECT_EQ("e\nt", ClipboardText(GDK_SELECTION_PRIMARY));
  // Changes the selection without giving up PRIMARY: 2 to 7 is "e", the feed and "two", and the
  // new text must be served, not the one from when it was first claimed.
  mv::SetSelection(view, {2, 7}, false);
  EXPECT_EQ("e\ntwo", ClipboardText(GDK_SELECTION_PRIMARY)) << "served from the selection now";
  mv::SetSelection(view, {3, 3}, false);
  EXPECT_NE(G_OBJECT(view), gtk_clipboard_get_owner(primary)) << "no selection, no ownership";

  mv::SetSelection(view, {0, 3}, false);
  // Takes PRIMARY away while the view has a selection. The view has to drop its selection then,
  // since it no longer is what a middle click would paste.
  gtk_clipboard_set_text(primary, "someone else", -1);
  FlushEvents();
  EXPECT_EQ("", mv::SelectedText(view)) << "another selection replaces ours";
}

TEST_F(MemoViewTest, AccessibleTextIsTheMemoText) {
  Append({"one", "t\xc3\xa9st", "three"});  // 15 characters
  mv::SetSelection(view, {4, 6}, false);
  AtkObject* accessible = gtk_widget_get_accessible(widget);
  ASSERT_TRUE(ATK_IS_TEXT(accessible));
  EXPECT_EQ(ATK_ROLE_TEXT, atk_object_get_role(accessible));
  AtkText* text = ATK_TEXT(accessible);
  // ATK offsets count characters, as the memo's own do: "three" starts at 9, though its byte
  // offset is 10 because é takes two bytes.
  EXPECT_EQ(15, atk_text_get_character_count(text));
  EXPECT_EQ(6, atk_text_get_caret_offset(text));
  EXPECT_EQ(gunichar(0xe9), atk_text_get_character_at_offset(text, 5));
  // An end of -1 asks for everything up to the end of the text.
  gchar* all = atk_text_get_text(text, 0, -1);
  EXPECT_STREQ("one\nt\xc3\xa9st\nthree\n", all);
  g_free(all);

  struct Case {
    gint offset;
    AtkTextBoundary boundary;
    const char* text;
    gint start, end;
  };
  // LINE_START units carry the feed that closes the line, LINE_END units the feed before it:
  // around offset 5 these are 4 to 9 and 3 to 8. Offset 15 is the empty last line, which gives an
  // empty string and not null.
  const Case cases[] = {
      {0, ATK_TEXT_BOUNDARY_LINE_START, "one\n", 0, 4},
      {5, ATK_TEXT_BOUNDARY_LINE_START, "t\xc3\xa9st\n", 4, 9},
      {9, ATK_TEXT_BOUNDARY_LINE_START, "three\n", 9, 15},
      {15, ATK_TEXT_BOUNDARY_LINE_START, "", 15, 15},
      {5, ATK_TEXT_BOUNDARY_LINE_END, "\nt\xc3\xa9st", 3, 8},
      {5, ATK_TEXT_BOUNDARY_CHAR, "\xc3\xa9", 5, 6},
      // From the word's start to the next word's start, here the end, as a text view says.
      {10, ATK_TEXT_BOUNDARY_WORD_START, "three\n", 9, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.offset) + " boundary " + std::to_string(c.boundary));
    // Starts at -1, which no row expects, so an offset that is left unset shows up as a failure.
    gint start = -1;
    gint end = -1;
    // The boundary interface is what GTK 2's accessibility bridge asks a text view.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gchar* unit = atk_text_get_text_at_offset(text, c.offset, c.boundary, &start, &end);
    G_GNUC_END_IGNORE_DEPRECATIONS
    EXPECT_STREQ(c.text, unit);
    EXPECT_EQ(c.start, start);
    EXPECT_EQ(c.end, end);
    g_free(unit);
  }

  // An assertion, because the text of selection 0 is read next and must exist.
  ASSERT_EQ(1, atk_text_get_n_selections(text));
  gint start = -1;
  gint end = -1;
  gchar* selected = atk_text_get_selection(text, 0, &start, &end);
  EXPECT_STREQ("t\xc3\xa9", selected);
  EXPECT_EQ(4, start);
  EXPECT_EQ(6, end);
  g_free(selected);
  // Placing the caret through ATK must also drop the selection, as a plain move in the view does,
  // and must reach the view's own state.
  atk_text_set_caret_offset(text, 9);
  EXPECT_EQ(0, atk_text_get_n_selections(text));
  EXPECT_EQ(9u, mv::GetSelection(view).caret);
}

}  // namespace
}  // namespace qlx::memo

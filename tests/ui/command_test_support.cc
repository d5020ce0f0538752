/*
 * Starts the real main window, presses its buttons and answers the message boxes that come up. A
 * press blocks while a box is open, so a timeout set up beforehand runs inside the box's own loop,
 * records what the box shows and then dismisses it. The recorder therefore has to exist before the
 * click, and left-over events are flushed afterwards. The other helpers read memo, caret and
 * clipboard, move the real pointer, or walk a folder directly to give the text the memo is
 * compared with.
 */
#include "tests/ui/command_test_support.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <memory>

#include "app/start_up.h"
#include "glib_support/glib_ptr.h"

namespace qlx::ui::testing {
namespace {

using qlx::testing::FlushEvents;

constexpr char kAnsweredKey[] = "qlx-test-answered";

std::string StockOf(GtkWidget* button) {
  const char* label = gtk_button_get_label(GTK_BUTTON(button));
  return label != nullptr ? label : "";
}

// A close request as the window manager sends it for the title bar's close box.
void SendCloseRequest(GtkWidget* window) {
  // The window must be realized, or there is no GdkWindow to address; Poll passes only mapped
  // dialogs.
  GdkWindow* gdk_window = gtk_widget_get_window(window);
  Display* display = GDK_WINDOW_XDISPLAY(gdk_window);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = GDK_WINDOW_XID(gdk_window);
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the X server hands the event to the client that created the window,
  // which is this process, so GTK meets it as it would a real close request.
  XSendEvent(display, event.xclient.window, False, NoEventMask, &event);
  XFlush(display);
}

class Collector : public listing::LineSink {
 public:
  void Append(const listing::LineParts& parts) override {
    listing::BuildListingLine(line, parts);
    text.append(line);
    text.push_back('\n');
  }
  std::string line;
  std::string text;
};

}  // namespace

BoxRecorder::BoxRecorder(GtkWindow* main_window, QlxMemoView* memo, Answer answer)
    : main_window_(main_window), memo_(memo), answer_(answer) {
  // The callback holds `this`, so the recorder must stay where it is. poll_ is declared last and
  // so is destroyed first, while shown_ still exists.
  poll_.Start(kPollDelay, [this] { return Poll(); });
}

std::vector<std::string> BoxRecorder::Titles() const {
  std::vector<std::string> titles;
  for (const ShownBox& box : shown_) titles.push_back(box.title);
  return titles;
}

std::chrono::milliseconds BoxRecorder::Poll() {
  GList* windows = gtk_window_list_toplevels();
  GtkWidget* dialog = nullptr;
  for (GList* cell = windows; cell != nullptr; cell = cell->next) {
    GtkWidget* window = GTK_WIDGET(cell->data);
    // A dialog that is not mapped yet waits for a later poll. One already answered is skipped: a
    // close request travels through the X server, so the dialog can still be up at the next poll
    // and would be recorded twice.
    if (GTK_IS_MESSAGE_DIALOG(window) && gtk_widget_get_mapped(window) &&
        g_object_get_data(G_OBJECT(window), kAnsweredKey) == nullptr) {
      dialog = window;
    }
  }
  g_list_free(windows);
  if (dialog == nullptr) return kPollDelay;
  // Marked on the dialog itself: a later dialog may well get the same address.
  g_object_set_data(G_OBJECT(dialog), kAnsweredKey, GINT_TO_POINTER(1));

  ShownBox box;
  const char* title = gtk_window_get_title(GTK_WINDOW(dialog));
  box.title = title != nullptr ? title : "";
  box.text = qlx::testing::MessageText(GTK_DIALOG(dialog));
  gboolean markup = FALSE;
  GtkMessageType type = GTK_MESSAGE_OTHER;
  g_object_get(dialog, "use-markup", &markup, "message-type", &type, nullptr);
  box.markup = markup;
  box.type = type;
  box.modal = gtk_window_get_modal(GTK_WINDOW(dialog));
  box.transient_for_main = gtk_window_get_transient_for(GTK_WINDOW(dialog)) == main_window_;
  GtkWidget* ok = nullptr;
  for (GtkWidget* button : qlx::testing::ActionButtons(GTK_DIALOG(dialog))) {
    int response = qlx::testing::ResponseOf(GTK_DIALOG(dialog), button);
    box.buttons.push_back(StockOf(button));
    box.responses.push_back(response);
    if (gtk_widget_has_default(button)) box.default_response = response;
    if (response == GTK_RESPONSE_OK) ok = button;
  }
  box.memo_buffer = memo::memo_view::Text(memo_);
  shown_.push_back(std::move(box));

  switch (answer_) {
    case Answer::kOk:
      if (ok != nullptr) {
        gtk_button_clicked(GTK_BUTTON(ok));
      } else {
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
      }
      break;
    case Answer::kEscape:
      qlx::testing::PressKey(dialog, GDK_Escape);
      break;
    case Answer::kCloseBox:
      SendCloseRequest(dialog);
      break;
  }
  // Keep polling: a command may show a second box.
  return kPollDelay;
}

void CommandTest::SetUp() {
  // The program's own start-up, so that a step main() would skip is missing here too.
  qlx::app::StartApplication(app);
  app.MainForm()->Show();
  FlushEvents();
  form = qlxForm1;
}

void CommandTest::TearDown() {
  // The next test's window appears at the same place: leave no pointer over its buttons.
  PointToScreen(1200, 1000);
  qlxForm1 = nullptr;
}

std::vector<ShownBox> CommandTest::Press(components::TButton& button, Answer answer) {
  BoxRecorder recorder(GTK_WINDOW(form->Handle()), form->qlxMemo1.View(), answer);
  button.Click();
  FlushEvents();
  // Copied out, since the recorder and its vector end with this call.
  return recorder.shown();
}

void CommandTest::SetFolder(const std::string& folder) {
  form->qlxDirectoryEdit1.SetDirectory(folder);
  FlushEvents();
}

std::string CommandTest::BufferText() { return memo::memo_view::Text(form->qlxMemo1.View()); }

int CommandTest::Caret() {
  return static_cast<int>(memo::memo_view::GetSelection(form->qlxMemo1.View()).caret);
}

GtkAdjustment* CommandTest::Vertical() {
  return gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(form->qlxMemo1.Handle()));
}

std::string CommandTest::ClipboardText() {
  // The wait runs the main loop, so it also works when this process owns the clipboard and has to
  // serve its own request.
  gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
  std::string result = text != nullptr ? text : "";
  g_free(text);
  return result;
}

void CommandTest::PointTo(GtkWidget* widget) {
  GtkAllocation a;
  gtk_widget_get_allocation(widget, &a);
  int x = 0;
  int y = 0;
  gdk_window_get_origin(gtk_widget_get_window(widget), &x, &y);
  // The allocation is added to the window's origin because a widget without a GdkWindow of its own
  // is placed relative to its parent's: origin 100, offset 10 and width 80 give 100 + 10 + 40 =
  // 150.
  PointToScreen(x + a.x + a.width / 2, y + a.y + a.height / 2);
}

void CommandTest::PointToScreen(int x, int y) {
  gdk_display_warp_pointer(gdk_display_get_default(), gdk_screen_get_default(), x, y);
  FlushEvents();
}

std::string ExpectedListing(const std::string& folder, const listing::ListChoices& choices) {
  Collector collector;
  listing::ListFolder(folder, choices, collector);
  // Bytes that are not UTF-8 become U+FFFD. The result is copied into the returned string before
  // the GLib buffer is freed.
  glib_support::GCharPtr repaired(
      g_utf8_make_valid(collector.text.data(), static_cast<gssize>(collector.text.size())));
  return repaired.get();
}

}  // namespace qlx::ui::testing

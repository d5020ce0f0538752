// Helpers for the GUI tests: starting GTK under the test's X server, running the event loop
// until the toolkit is idle, and answering modal dialogs from a timeout.
#ifndef QLX_TESTS_COMPONENTS_GUI_TEST_SUPPORT_H_
#define QLX_TESTS_COMPONENTS_GUI_TEST_SUPPORT_H_

#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "glib_support/timeout_source.h"

namespace qlx::testing {

/// main() of a GUI test program: starts GTK and runs the tests. Without a reachable display it
/// fails (it never skips): GUI tests must run under an X server (scripts/with-xvfb).
int GuiTestMain(int argc, char** argv);

/// Runs the event loop until the X server and GTK have nothing more to deliver.
void FlushEvents();

/// Runs the event loop until `condition` holds, for at most about ten seconds.
/// @return whether it came to hold.
bool WaitUntil(const std::function<bool()>& condition);

/// The visible top-level window titled `title`, or null.
GtkWindow* FindToplevel(const std::string& title);

/// Answers the next modal dialog titled `title` from inside its own loop: a timeout polls the
/// top-level windows until the dialog is there, then calls `answer` with it (which inspects it
/// and must respond, for example with gtk_dialog_response). When `answer` leaves the dialog
/// without a response (a failed ASSERT returns early) or throws, the test fails and the dialog
/// is closed, so the test does not hang. Destroying the guard cancels the poll. `Answered()`
/// tells whether the dialog was found.
class DialogAnswer {
 public:
  DialogAnswer(std::string title, std::function<void(GtkDialog*)> answer);
  DialogAnswer(const DialogAnswer&) = delete;
  DialogAnswer& operator=(const DialogAnswer&) = delete;
  bool Answered() const { return answered_; }

 private:
  static constexpr std::chrono::milliseconds kPollDelay{20};
  std::chrono::milliseconds Poll();
  std::string title_;
  std::function<void(GtkDialog*)> answer_;
  bool answered_ = false;
  glib_support::TimeoutSource poll_;
};

/// Presses and releases `keyval` (with `modifiers`) on the top-level window of `widget`, as the
/// X server delivers a real key.
void PressKey(GtkWidget* widget, guint keyval, GdkModifierType modifiers = GdkModifierType(0));

/// Types `text` (ASCII) key by key into the window of `widget`.
void TypeText(GtkWidget* widget, const std::string& text);

/// The text of a message dialog's message label.
std::string MessageText(GtkDialog* dialog);

/// The buttons of a dialog's action area, in order.
std::vector<GtkWidget*> ActionButtons(GtkDialog* dialog);

/// The response id of a button in a dialog's action area.
int ResponseOf(GtkDialog* dialog, GtkWidget* button);

/// A widget's allocation, as x, y, width, height.
struct Box {
  int x, y, width, height;
  friend bool operator==(const Box&, const Box&) = default;
};
Box AllocationOf(GtkWidget* widget);
std::string ToString(const Box& box);

}  // namespace qlx::testing

#endif  // QLX_TESTS_COMPONENTS_GUI_TEST_SUPPORT_H_

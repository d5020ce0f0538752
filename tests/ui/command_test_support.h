// What the command tests share: the real main window, every message box it shows recorded and
// answered, and the listing the walker gives for the same settings.
#ifndef QLX_TESTS_UI_COMMAND_TEST_SUPPORT_H_
#define QLX_TESTS_UI_COMMAND_TEST_SUPPORT_H_

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "glib_support/timeout_source.h"
#include "listing/list_folder.h"
#include "memo/memo_view.h"
#include "tests/components/gui_test_support.h"
#include "ui/unit1.h"

namespace qlx::ui::testing {

/// How a test answers a message box.
enum class Answer { kOk, kEscape, kCloseBox };

/// One message box as it appeared.
struct ShownBox {
  std::string title;
  std::string text;
  GtkMessageType type = GTK_MESSAGE_OTHER;
  bool modal = false;
  bool markup = false;
  bool transient_for_main = false;
  /// Stock ids of the action buttons, in order, and their responses.
  std::vector<std::string> buttons;
  std::vector<int> responses;
  /// The response of the button that Enter presses (the default), or 0.
  int default_response = 0;
  /// The memo view's text at the moment the box was up, read without flushing.
  std::string memo_buffer;
};

/// Answers every message dialog that appears while it lives (from a timeout, inside the
/// dialog's own loop) and records it. A dialog the test did not expect is answered too, so a
/// wrong message fails the test instead of hanging it.
class BoxRecorder {
 public:
  BoxRecorder(GtkWindow* main_window, QlxMemoView* memo, Answer answer = Answer::kOk);
  BoxRecorder(const BoxRecorder&) = delete;
  BoxRecorder& operator=(const BoxRecorder&) = delete;
  const std::vector<ShownBox>& shown() const { return shown_; }
  /// Titles of the boxes shown, in order.
  std::vector<std::string> Titles() const;

 private:
  static constexpr std::chrono::milliseconds kPollDelay{20};
  std::chrono::milliseconds Poll();
  GtkWindow* main_window_;
  QlxMemoView* memo_;
  Answer answer_;
  std::vector<ShownBox> shown_;
  glib_support::TimeoutSource poll_;
};

/// The main window built from its description and shown, as the program starts it.
class CommandTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  /// Presses `button` as a click does, answering each message box with `answer`. @return the
  /// boxes shown.
  std::vector<ShownBox> Press(components::TButton& button, Answer answer = Answer::kOk);
  /// Types `folder` into the directory field as a user does.
  void SetFolder(const std::string& folder);

  /// The text of the memo's buffer, without flushing pending lines.
  std::string BufferText();
  /// Character offset of the caret.
  int Caret();
  GtkAdjustment* Vertical();
  /// The CLIPBOARD's text as this process reads it through the X server; "" when none.
  std::string ClipboardText();
  /// Moves the real pointer to the middle of `widget`, or to screen point x, y.
  void PointTo(GtkWidget* widget);
  void PointToScreen(int x, int y);

  components::TApplication app;
  TqlxForm1* form = nullptr;
};

/// The walker's listing for these choices, as the memo shows it (invalid UTF-8 repaired).
std::string ExpectedListing(const std::string& folder, const listing::ListChoices& choices);

}  // namespace qlx::ui::testing

#endif  // QLX_TESTS_UI_COMMAND_TEST_SUPPORT_H_

// Drives the real quellix binary as a user would: real pointer and key events through xdotool,
// the real clipboard through xclip, and the window's close button through the window-manager
// protocol. Needs DISPLAY to name a running X server (scripts/with-xvfb provides one).
#ifndef QLX_TESTS_E2E_DESKTOP_SESSION_H_
#define QLX_TESTS_E2E_DESKTOP_SESSION_H_

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace qlx::testing {

/// Output and exit status of a helper command.
struct CommandResult {
  int status = -1;  ///< exit status, or -1 when it did not exit normally
  std::string output;
};

/// Runs `argv` (no shell), capturing standard output; standard input is /dev/null.
CommandResult RunCommand(const std::vector<std::string>& argv);

/// One running instance of the program and its main window.
class DesktopSession {
 public:
  /// Starts `binary`; when `unprivileged`, as user and group 65534 through setpriv (the tests
  /// run as root, which permission bits do not stop). `environment` (NAME=VALUE each) is added
  /// to the program's environment, replacing same-named variables. With `stderr_path`, the
  /// program's standard error goes to that file instead of the test's. Throws when no window
  /// appears.
  explicit DesktopSession(const std::string& binary, bool unprivileged = false,
                          const std::vector<std::string>& environment = {},
                          const std::string& stderr_path = "");
  ~DesktopSession();
  DesktopSession(const DesktopSession&) = delete;
  DesktopSession& operator=(const DesktopSession&) = delete;

  /// Pointer click with `button` (1 the first, 3 the right one) at a point of the main window's
  /// client area.
  void ClickAt(int x, int y, int button = 1);
  /// Moves the pointer to a point of the client area without clicking.
  void MoveTo(int x, int y);
  /// Keys (xdotool key names such as "Tab", "Return", "ctrl+a") to the main window's focused
  /// control, once the main window has the keyboard focus.
  void Keys(const std::vector<std::string>& keys);
  /// Types `text` into the focused control.
  void Type(const std::string& text);
  /// Clicks the drop-down button at `x`, `y`, waits for its list to appear, sends `keys` to the
  /// list and waits until the list has gone. Throws when the list does not appear or stay away.
  void ChooseFromDropDown(int x, int y, const std::vector<std::string>& keys);
  /// Runs `open`, which opens a pop-up (a menu, a list), waits for it to appear, sends `keys`
  /// to it and waits until it has gone. Throws when it does not appear or stay away.
  void AnswerPopup(const std::function<void()>& open, const std::vector<std::string>& keys);

  /// Waits for a top-level window titled exactly `title`; returns its id or 0 after `seconds`.
  unsigned long WaitForWindow(const std::string& title, double seconds = 60) const;
  /// Replaces the text of the focused field of the dialog titled `title` by typing `text`, as a
  /// user does (Ctrl+A first). Throws if the dialog does not show up.
  void TypeInDialog(const std::string& title, const std::string& text);
  /// Presses Return in the dialog titled `title` and waits until it is gone. Throws if it does
  /// not show up.
  void DismissDialog(const std::string& title, const std::string& key = "Return");
  /// True while a window titled exactly `title` exists.
  bool HasWindow(const std::string& title) const;

  /// Types `folder` into the directory field, presses List and then Copy, and answers both
  /// messages.
  void ListAndCopy(const std::string& folder);

  /// Asks the main window to close as its title bar's close button does (WM_DELETE_WINDOW).
  void CloseWindow();
  /// Waits for the process to end; returns its exit status, or -1 on a signal or time-out.
  int WaitForExit(double seconds = 20);
  /// True while the process has not ended.
  bool Running();

  unsigned long window() const { return window_; }
  /// The program's process id; -1 once it has ended and been reaped.
  pid_t pid() const { return pid_; }

 private:
  void FocusMain();
  /// Gives `window` the keyboard focus and waits until it has it.
  void Focus(unsigned long window);

  pid_t pid_ = -1;
  int exit_status_ = -1;
  unsigned long window_ = 0;
};

/// The CLIPBOARD selection's text as another program reads it; empty when nobody owns it.
std::string ReadClipboard();
/// Makes another process own the CLIPBOARD with `text` (xclip keeps serving it).
void SetClipboard(const std::string& text);

}  // namespace qlx::testing

#endif  // QLX_TESTS_E2E_DESKTOP_SESSION_H_

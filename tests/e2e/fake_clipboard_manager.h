// A clipboard manager that misbehaves on purpose, for the program's hand-over at Quit: it owns
// CLIPBOARD_MANAGER as a real one does and then never answers, stalls in the middle of fetching
// the text, or drops the window it fetches with. It runs in a process of its own, so that a test
// can kill it as a crash would.
#ifndef QLX_TESTS_E2E_FAKE_CLIPBOARD_MANAGER_H_
#define QLX_TESTS_E2E_FAKE_CLIPBOARD_MANAGER_H_

#include <sys/types.h>

namespace qlx::testing {

/// What the fake manager does once a program asks it to keep the clipboard (SAVE_TARGETS).
enum class ManagerConduct {
  kNeverAnswers,       ///< nothing at all
  kStallsMidTransfer,  ///< asks for the CLIPBOARD as UTF8_STRING, takes the first piece, stops
  kDropsItsRequestor,  ///< as kStallsMidTransfer, through a window of its own that it then
                       ///< destroys, while it keeps running
};

/// Starts the fake manager on the display named by DISPLAY and waits until it owns
/// CLIPBOARD_MANAGER. Throws std::runtime_error when it cannot. The process is killed when the
/// object goes.
class FakeClipboardManager {
 public:
  explicit FakeClipboardManager(ManagerConduct conduct);
  ~FakeClipboardManager();
  FakeClipboardManager(const FakeClipboardManager&) = delete;
  FakeClipboardManager& operator=(const FakeClipboardManager&) = delete;

  /// Waits until the manager has stalled in the middle of the transfer (and, for
  /// kDropsItsRequestor, destroyed its window). @return false when that did not happen within
  /// `seconds`.
  bool WaitUntilStalled(double seconds);
  /// Kills the manager (SIGKILL) and waits for its end: the X server then destroys its windows.
  void Kill();

 private:
  pid_t pid_ = -1;
  int from_child_ = -1;
};

}  // namespace qlx::testing

#endif  // QLX_TESTS_E2E_FAKE_CLIPBOARD_MANAGER_H_

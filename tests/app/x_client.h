// What the tests of the running program ask of and do to its windows through the X server, as
// a desktop would.
#ifndef QLX_TESTS_APP_X_CLIENT_H_
#define QLX_TESTS_APP_X_CLIENT_H_

#include <string>
#include <vector>

namespace qlx::testing {

/// True when the X server named by DISPLAY answers.
bool DisplayReachable();

/// Asks window `id` to close as a window manager's close box does (WM_DELETE_WINDOW).
/// @return false when the display cannot be opened.
bool SendCloseRequest(unsigned long id);

/// Waits until the keyboard focus is on window `id` or inside it. @return whether it got there
/// within `seconds`.
bool WaitForFocus(unsigned long id, double seconds = 10);

/// Waits until the pointer is at `x`, `y` of window `id`. @return whether it got there within
/// `seconds`.
bool WaitForPointerAt(unsigned long id, int x, int y, double seconds = 10);

/// The override-redirect top-level windows now mapped (drop-down lists and menus).
std::vector<unsigned long> MappedPopups();

/// Waits until an override-redirect window that is not in `before` is mapped. @return its id,
/// or 0 when none appeared within `seconds`.
unsigned long WaitForNewPopup(const std::vector<unsigned long>& before, double seconds = 10);

/// Waits until window `id` is no longer mapped (or is gone). @return whether that happened
/// within `seconds`.
bool WaitForUnmapped(unsigned long id, double seconds = 10);

}  // namespace qlx::testing

#endif  // QLX_TESTS_APP_X_CLIENT_H_

// What the exit-status tests do to the program's windows from outside, as a desktop would.
#ifndef QLX_TESTS_APP_X_CLIENT_H_
#define QLX_TESTS_APP_X_CLIENT_H_

#include <string>

namespace qlx::testing {

/// True when the X server named by DISPLAY answers.
bool DisplayReachable();

/// Asks window `id` to close as a window manager's close box does (WM_DELETE_WINDOW).
/// @return false when the display cannot be opened.
bool SendCloseRequest(unsigned long id);

}  // namespace qlx::testing

#endif  // QLX_TESTS_APP_X_CLIENT_H_

// The guard around every callback that GTK or GLib calls from C: no C++ exception ever unwinds
// through their frames. A failure is caught at the boundary and handed to the failure handler
// that the program installed (the application's error dialog); this folder knows nothing of it.
#ifndef QLX_GLIB_SUPPORT_GUARD_H_
#define QLX_GLIB_SUPPORT_GUARD_H_

#include <exception>
#include <utility>

namespace qlx::glib_support {

/// Where a failure caught by the guard goes. Must not throw.
using FailureHandler = void (*)(std::exception_ptr failure) noexcept;

/// Makes `handler` receive every failure caught from now on; null restores the default, which
/// writes the failure's message to standard error.
void SetFailureHandler(FailureHandler handler) noexcept;

/// Hands `failure` to the installed handler. Never throws.
void HandleFailure(std::exception_ptr failure) noexcept;

/// Runs `action` as a signal handler would: a failure escaping it goes to the failure handler
/// instead of unwinding further. For callbacks other than signals (timeouts, idle calls, class
/// functions) that GTK calls from C. A template, so that nothing is allocated outside the guard.
template <typename Action>
void RunGuarded(Action&& action) noexcept {
  try {
    std::forward<Action>(action)();
  } catch (...) {
    HandleFailure(std::current_exception());
  }
}

}  // namespace qlx::glib_support

#endif  // QLX_GLIB_SUPPORT_GUARD_H_

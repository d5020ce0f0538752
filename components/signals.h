// The one way this program listens to GTK signals. Every connection goes through a single
// noexcept trampoline, so no C++ exception ever unwinds through GTK's C frames: a failure in a
// handler is caught there and handed to the application's failure handling.
#ifndef QLX_COMPONENTS_SIGNALS_H_
#define QLX_COMPONENTS_SIGNALS_H_

#include <glib-object.h>

#include <exception>
#include <functional>
#include <span>
#include <utility>

#include "components/application.h"

namespace qlx::components {

/// A signal handler. `params` are the emission's parameters, the instance first. The result is
/// what a signal with a gboolean result returns (true stops other handlers of an event); it is
/// ignored for signals without a result.
using SignalHandler = std::function<bool(std::span<const GValue> params)>;

/// Connects `handler` to `signal` of `instance` (a GObject), before or after the class's own
/// handler. The connection lasts as long as the instance. @return the handler id.
gulong ConnectSignal(gpointer instance, const char* signal, SignalHandler handler,
                     bool after = false);

/// Runs `action` as a signal handler would: a failure escaping it goes to the application's
/// failure handling instead of unwinding further. For callbacks other than signals (timeouts,
/// idle calls) that GTK calls from C. A template, so that nothing is allocated outside the guard.
template <typename Action>
void RunGuarded(Action&& action) noexcept {
  try {
    std::forward<Action>(action)();
  } catch (...) {
    TApplication::HandleFailure(std::current_exception());
  }
}

}  // namespace qlx::components

#endif  // QLX_COMPONENTS_SIGNALS_H_

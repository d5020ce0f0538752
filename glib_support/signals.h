// The one way this program listens to GTK signals. Every connection goes through a single
// noexcept trampoline, so no C++ exception ever unwinds through GTK's C frames: a failure in a
// handler is caught there by the guard (guard.h) and handed to the installed failure handler.
#ifndef QLX_GLIB_SUPPORT_SIGNALS_H_
#define QLX_GLIB_SUPPORT_SIGNALS_H_

#include <glib-object.h>

#include <functional>
#include <span>

#include "glib_support/guard.h"

namespace qlx::glib_support {

/// A signal handler. `params` are the emission's parameters, the instance first. The result is
/// what a signal with a gboolean result returns (true stops other handlers of an event); it is
/// ignored for signals without a result.
using SignalHandler = std::function<bool(std::span<const GValue> params)>;

/// Connects `handler` to `signal` of `instance` (a GObject), before or after the class's own
/// handler. The connection lasts as long as the instance. @return the handler id.
gulong ConnectSignal(gpointer instance, const char* signal, SignalHandler handler,
                     bool after = false);

/// A connection that ends before its instance does: for a handler that must not outlive the
/// object it works for (the instance lives on, or another object takes over). Disconnects the
/// handler when it is destroyed or disconnected; moving hands the connection on. The instance
/// must still be alive then: hold a reference to it, or end the connection first.
class SignalConnection {
 public:
  SignalConnection() noexcept = default;
  /// Connects as ConnectSignal does.
  SignalConnection(gpointer instance, const char* signal, SignalHandler handler,
                   bool after = false);
  ~SignalConnection() { Disconnect(); }
  SignalConnection(SignalConnection&& other) noexcept;
  SignalConnection& operator=(SignalConnection&& other) noexcept;
  SignalConnection(const SignalConnection&) = delete;
  SignalConnection& operator=(const SignalConnection&) = delete;

  /// Disconnects the handler, if connected. Never throws.
  void Disconnect() noexcept;
  /// True from connecting until Disconnect or a move away.
  bool Connected() const noexcept { return handler_id_ != 0; }

 private:
  gpointer instance_ = nullptr;
  gulong handler_id_ = 0;
};

}  // namespace qlx::glib_support

#endif  // QLX_GLIB_SUPPORT_SIGNALS_H_

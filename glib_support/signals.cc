/*
 * Wraps a C++ callable in a GClosure whose marshaller runs it inside the guard, and gives such a
 * connection a movable owner. ConnectSignal hands the callable to the closure; each emission then
 * reaches Trampoline, which finds it in the closure's data. The closure deletes the callable when
 * finalized, so SignalConnection keeps only the instance and the handler id.
 */
#include "glib_support/signals.h"

#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

namespace qlx::glib_support {
namespace {

void DestroyHandler(gpointer data, GClosure*) { delete static_cast<SignalHandler*>(data); }

// A generic marshaller: it sees every signal's parameters as GValues, so one trampoline serves
// clicks, crossing events, allocations and deletes alike.
void Trampoline(GClosure* closure, GValue* return_value, guint n_params, const GValue* params,
                gpointer, gpointer) noexcept {
  // Stays false when the handler throws, so a failed handler does not stop an event's other
  // handlers.
  bool result = false;
  auto* handler = static_cast<SignalHandler*>(closure->data);
  RunGuarded([&] { result = (*handler)(std::span<const GValue>(params, n_params)); });
  if (return_value != nullptr && G_VALUE_HOLDS_BOOLEAN(return_value)) {
    g_value_set_boolean(return_value, result ? TRUE : FALSE);
  }
}

}  // namespace

gulong ConnectSignal(gpointer instance, const char* signal, SignalHandler handler, bool after) {
  guint signal_id = 0;
  GQuark detail = 0;
  if (!g_signal_parse_name(signal, G_OBJECT_TYPE(instance), &signal_id, &detail, FALSE)) {
    throw std::invalid_argument(std::string("no signal \"") + signal + "\" on " +
                                G_OBJECT_TYPE_NAME(instance));
  }
  auto owned = std::make_unique<SignalHandler>(std::move(handler));
  GClosure* closure = g_closure_new_simple(sizeof(GClosure), owned.get());
  // From this call on the closure owns the handler; until then the unique_ptr would free it.
  g_closure_add_finalize_notifier(closure, owned.release(), DestroyHandler);
  g_closure_set_marshal(closure, Trampoline);
  return g_signal_connect_closure_by_id(instance, signal_id, detail, closure, after ? TRUE : FALSE);
}

SignalConnection::SignalConnection(gpointer instance, const char* signal, SignalHandler handler,
                                   bool after)
    : instance_(instance),
      handler_id_(ConnectSignal(instance, signal, std::move(handler), after)) {}

SignalConnection::SignalConnection(SignalConnection&& other) noexcept
    : instance_(std::exchange(other.instance_, nullptr)),
      handler_id_(std::exchange(other.handler_id_, 0)) {}

SignalConnection& SignalConnection::operator=(SignalConnection&& other) noexcept {
  if (this != &other) {
    // The old connection must end before its id is overwritten, or nothing could disconnect its
    // handler any more.
    Disconnect();
    instance_ = std::exchange(other.instance_, nullptr);
    handler_id_ = std::exchange(other.handler_id_, 0);
  }
  return *this;
}

void SignalConnection::Disconnect() noexcept {
  // GLib's handler ids are never 0, so 0 marks an empty or moved-from object.
  if (handler_id_ != 0) g_signal_handler_disconnect(instance_, handler_id_);
  instance_ = nullptr;
  handler_id_ = 0;
}

}  // namespace qlx::glib_support

// A timeout owned by the object it works for: removed when its owner ends or stops it, and never
// removed again once it has ended by itself, which GLib would report as a critical error.
#ifndef QLX_GLIB_SUPPORT_TIMEOUT_SOURCE_H_
#define QLX_GLIB_SUPPORT_TIMEOUT_SOURCE_H_

#include <glib.h>

#include <chrono>
#include <functional>

namespace qlx::glib_support {

/// One timeout of the default main context at a time, whose callback (the tick) runs inside the
/// guard (guard.h) and says itself when it is called next. Neither copied nor moved: GLib holds
/// its address while a timeout runs.
class TimeoutSource {
 public:
  /// How long until the next tick, or kStop to end the timeout. A delay other than the current
  /// one starts a new timeout of that length.
  using Tick = std::function<std::chrono::milliseconds()>;
  static constexpr std::chrono::milliseconds kStop{0};

  TimeoutSource() = default;
  ~TimeoutSource() { Stop(); }
  TimeoutSource(const TimeoutSource&) = delete;
  TimeoutSource& operator=(const TimeoutSource&) = delete;

  /// Calls `tick` once `delay` (at least 1 ms) has passed, stopping a timeout already running.
  /// A tick that fails ends the timeout; its failure goes to the failure handler. A tick may
  /// Stop its own timeout, but neither Start it again (it returns the next delay instead) nor
  /// end the owner.
  void Start(std::chrono::milliseconds delay, Tick tick);
  /// As Start, on GLib's whole-second clock, which wakes the program together with other such
  /// timeouts: for a bound on a wait rather than a pace.
  void StartSeconds(std::chrono::seconds delay, Tick tick);
  /// Removes the timeout unless it has ended already. Never throws.
  void Stop() noexcept;
  /// True from Start until the timeout ends or is stopped.
  bool Active() const noexcept { return id_ != 0; }

 private:
  static gboolean Dispatch(gpointer self) noexcept;

  Tick tick_;
  std::chrono::milliseconds delay_{0};
  guint id_ = 0;
};

}  // namespace qlx::glib_support

#endif  // QLX_GLIB_SUPPORT_TIMEOUT_SOURCE_H_

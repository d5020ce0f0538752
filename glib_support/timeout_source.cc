#include "glib_support/timeout_source.h"

#include <utility>

#include "glib_support/guard.h"

namespace qlx::glib_support {

void TimeoutSource::Start(std::chrono::milliseconds delay, Tick tick) {
  Stop();
  tick_ = std::move(tick);
  delay_ = delay;
  id_ = g_timeout_add(guint(delay.count()), Dispatch, this);
}

void TimeoutSource::StartSeconds(std::chrono::seconds delay, Tick tick) {
  Stop();
  tick_ = std::move(tick);
  delay_ = delay;
  id_ = g_timeout_add_seconds(guint(delay.count()), Dispatch, this);
}

void TimeoutSource::Stop() noexcept {
  // The running tick's own source may be removed here: GLib ends it once the tick returns.
  if (id_ != 0) g_source_remove(id_);
  id_ = 0;
}

gboolean TimeoutSource::Dispatch(gpointer data) noexcept {
  auto* self = static_cast<TimeoutSource*>(data);
  const guint id = self->id_;
  std::chrono::milliseconds next = kStop;
  RunGuarded([&] { next = self->tick_(); });
  // Stopped by the tick itself: that source is already on its way out.
  if (self->id_ != id) return FALSE;
  if (next <= kStop) {
    // Returning FALSE ends the source: from here on its id names nothing.
    self->id_ = 0;
    return FALSE;
  }
  if (next == self->delay_) return TRUE;
  self->delay_ = next;
  self->id_ = g_timeout_add(guint(next.count()), Dispatch, self);
  return FALSE;
}

}  // namespace qlx::glib_support

// The memo view's caret blink: by the desktop's settings, by its own timeout, only while the
// view has the focus.
#include <algorithm>
#include <chrono>

#include "glib_support/timeout_source.h"
#include "memo/memo_view.h"
#include "memo/memo_view_private.h"

namespace qlx::memo::memo_view_private {
namespace {

/// The desktop's blink settings, as a text view reads them.
struct BlinkSettings {
  bool blink;
  int cycle_ms;   // one cycle: shown two thirds of it, hidden one third
  int timeout_s;  // no blinking this long after the caret last moved
};

BlinkSettings BlinkSettingsOf(GtkWidget* widget) {
  gboolean blink = TRUE;
  gint cycle = 1200;
  gint timeout = G_MAXINT;
  g_object_get(gtk_widget_get_settings(widget), "gtk-cursor-blink", &blink, "gtk-cursor-blink-time",
               &cycle, "gtk-cursor-blink-timeout", &timeout, nullptr);
  return {blink != FALSE && cycle > 0, std::max(cycle, 2), std::max(timeout, 1)};
}

void InvalidateCaret(QlxMemoView* view) {
  GtkWidget* widget = GTK_WIDGET(view);
  if (!gtk_widget_get_realized(widget)) return;
  QlxMemoViewState& s = *view->state;
  GdkRectangle caret = CaretRectangle(view);
  // The stem and the direction mark of the insertion cursor reach a few pixels either side.
  GdkRectangle area{caret.x - int(ValueOf(s.hadjustment.get())) - 4,
                    caret.y - int(ValueOf(s.vadjustment.get())), caret.width + 8, caret.height};
  gdk_window_invalidate_rect(gtk_widget_get_window(widget), &area, FALSE);
}

// The caret's next change. @return the time until the one after, or kStop once the caret stays
// shown.
std::chrono::milliseconds BlinkTick(QlxMemoView* view) {
  QlxMemoViewState& s = *view->state;
  BlinkSettings settings = BlinkSettingsOf(GTK_WIDGET(view));
  s.caret_shown = !s.caret_shown;
  InvalidateCaret(view);
  gint64 idle_us = g_get_monotonic_time() - s.caret_moved_at;
  if (s.caret_shown && idle_us >= gint64(settings.timeout_s) * G_USEC_PER_SEC) {
    return glib_support::TimeoutSource::kStop;
  }
  int phase = s.caret_shown ? settings.cycle_ms * 2 / 3 : settings.cycle_ms / 3;
  return std::chrono::milliseconds(std::max(phase, 1));
}

}  // namespace

void StopBlink(QlxMemoView* view) { view->state->blink.Stop(); }

void RestartBlink(QlxMemoView* view) {
  QlxMemoViewState& s = *view->state;
  StopBlink(view);
  if (!s.caret_shown) {
    s.caret_shown = true;
    InvalidateCaret(view);
  }
  GtkWidget* widget = GTK_WIDGET(view);
  if (!gtk_widget_has_focus(widget)) return;
  BlinkSettings settings = BlinkSettingsOf(widget);
  if (!settings.blink) return;
  s.caret_moved_at = g_get_monotonic_time();
  s.blink.Start(std::chrono::milliseconds(std::max(settings.cycle_ms * 2 / 3, 1)),
                [view] { return BlinkTick(view); });
}

}  // namespace qlx::memo::memo_view_private

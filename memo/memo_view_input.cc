// The memo view's keys and mouse, as the stock text view has them, and a drag that goes on
// scrolling by its own timeout while the pointer stays past an edge.
#include <gdk/gdkkeysyms.h>

#include <algorithm>
#include <chrono>

#include "glib_support/guard.h"
#include "glib_support/timeout_source.h"
#include "memo/memo_view.h"
#include "memo/memo_view_private.h"
#include "memo/text_units.h"

namespace qlx::memo::memo_view_private {
namespace {

constexpr std::chrono::milliseconds kDragScrollMs{50};  // a text view's pace

void StopDragScroll(QlxMemoView* view) { view->state->drag_scroll.Stop(); }

/// While the pointer stays past an edge, the selection follows it there and the text scrolls,
/// the further the faster, as a text view does. @return the time until the next step, or kStop
/// once the drag has ended.
std::chrono::milliseconds DragScrollTick(QlxMemoView* view) {
  QlxMemoViewState& s = *view->state;
  int x = 0;
  int y = 0;
  GdkModifierType buttons = GdkModifierType(0);
  gdk_window_get_pointer(gtk_widget_get_window(GTK_WIDGET(view)), &x, &y, &buttons);
  if (!s.dragging || !(buttons & GDK_BUTTON1_MASK)) {
    EndDrag(view);
    return glib_support::TimeoutSource::kStop;
  }
  MoveSelection(view, s.anchor, OffsetAt(view, x, y), true);
  return kDragScrollMs;
}

void FollowDrag(QlxMemoView* view, double x, double y) {
  QlxMemoViewState& s = *view->state;
  GtkAllocation allocation;
  gtk_widget_get_allocation(GTK_WIDGET(view), &allocation);
  bool outside = x < 0 || y < 0 || x >= allocation.width || y >= allocation.height;
  if (!outside) {
    StopDragScroll(view);
  } else if (!s.drag_scroll.Active()) {
    s.drag_scroll.Start(kDragScrollMs, [view] { return DragScrollTick(view); });
  }
}

}  // namespace

void EndDrag(QlxMemoView* view) {
  QlxMemoViewState& s = *view->state;
  if (s.dragging) {
    s.dragging = false;
    gtk_grab_remove(GTK_WIDGET(view));
  }
  StopDragScroll(view);
}

gboolean ButtonPress(GtkWidget* widget, GdkEventButton* event) {
  gboolean handled = FALSE;
  glib_support::RunGuarded([&] {
    QlxMemoView* view = QLX_MEMO_VIEW(widget);
    QlxMemoViewState& s = *view->state;
    // Any button focuses, as in a text view.
    if (!gtk_widget_has_focus(widget)) gtk_widget_grab_focus(widget);
    handled = TRUE;
    if (event->button == 3 && event->type == GDK_BUTTON_PRESS) PopupMenu(view, event);
    if (event->button != 1) return;
    if (!s.dragging) {
      // Until the button is released the drag has the window's events, over other widgets too.
      s.dragging = true;
      gtk_grab_add(widget);
    }
    std::size_t at = OffsetAt(view, event->x, event->y);
    s.preferred_x = -1;
    if (event->type == GDK_2BUTTON_PRESS) {
      auto [start, end] = text_units::WordAround(s.text, at);
      MoveSelection(view, start, end, true);
    } else if (event->type == GDK_3BUTTON_PRESS) {
      std::size_t line = s.text.LineOfByte(at);
      std::size_t end =
          line + 1 < s.text.LineCount() ? s.text.LineStartByte(line + 1) : s.text.Bytes();
      MoveSelection(view, s.text.LineStartByte(line), end, true);
    } else if (event->state & GDK_SHIFT_MASK) {
      MoveSelection(view, s.anchor, at, true);
    } else {
      MoveSelection(view, at, at, true);
    }
  });
  return handled;
}

gboolean ButtonRelease(GtkWidget* widget, GdkEventButton* event) {
  if (event->button == 1) EndDrag(QLX_MEMO_VIEW(widget));
  return FALSE;
}

gboolean GrabBroken(GtkWidget* widget, GdkEventGrabBroken*) {
  EndDrag(QLX_MEMO_VIEW(widget));
  return FALSE;
}

gboolean Motion(GtkWidget* widget, GdkEventMotion* event) {
  gboolean handled = FALSE;
  glib_support::RunGuarded([&] {
    QlxMemoView* view = QLX_MEMO_VIEW(widget);
    if (!view->state->dragging || !(event->state & GDK_BUTTON1_MASK)) return;
    // Over another widget of the window the event is that widget's (the drag's grab brings it
    // here): the pointer is taken relative to the view.
    double x = event->x;
    double y = event->y;
    if (event->window != gtk_widget_get_window(widget)) {
      int px = 0;
      int py = 0;
      gdk_window_get_pointer(gtk_widget_get_window(widget), &px, &py, nullptr);
      x = px;
      y = py;
    }
    // Scrolling the caret into view makes dragging past an edge scroll the text; the timeout
    // keeps it going while the pointer rests there.
    MoveSelection(view, view->state->anchor, OffsetAt(view, x, y), true);
    FollowDrag(view, x, y);
    handled = TRUE;
  });
  return handled;
}

gboolean KeyPress(GtkWidget* widget, GdkEventKey* event) {
  gboolean handled = FALSE;
  glib_support::RunGuarded([&] {
    QlxMemoView* view = QLX_MEMO_VIEW(widget);
    QlxMemoViewState& s = *view->state;
    const bool control = event->state & GDK_CONTROL_MASK;
    const bool shift = event->state & GDK_SHIFT_MASK;
    std::size_t caret = s.caret;
    std::size_t line = s.text.LineOfByte(caret);
    bool vertical = false;
    GtkAllocation allocation;
    gtk_widget_get_allocation(widget, &allocation);
    FontLayout(view);
    auto to_line = [&](long target) {
      target = std::clamp(target, 0L, long(s.text.LineCount()) - 1);
      if (s.preferred_x < 0) s.preferred_x = CaretRectangle(view).x;
      vertical = true;
      return OffsetOnLine(view, std::size_t(target), s.preferred_x);
    };
    switch (event->keyval) {
      case GDK_KEY_a:
      case GDK_KEY_A:
        if (!control) return;
        s.preferred_x = -1;
        MoveSelection(view, s.text.Bytes(), 0, false);
        handled = TRUE;
        return;
      case GDK_KEY_c:
      case GDK_KEY_C:
      case GDK_KEY_Insert:
      case GDK_KEY_KP_Insert:
        if (!control) return;
        memo_view::CopySelection(view, GDK_SELECTION_CLIPBOARD);
        handled = TRUE;
        return;
      case GDK_KEY_Left:
      case GDK_KEY_KP_Left:
        caret =
            control ? text_units::PreviousWordStart(s.text, caret) : s.text.PreviousCharByte(caret);
        break;
      case GDK_KEY_Right:
      case GDK_KEY_KP_Right:
        caret = control ? text_units::NextWordEnd(s.text, caret) : s.text.NextCharByte(caret);
        break;
      case GDK_KEY_Up:
      case GDK_KEY_KP_Up:
        caret = to_line(long(line) - 1);
        break;
      case GDK_KEY_Down:
      case GDK_KEY_KP_Down:
        caret = to_line(long(line) + 1);
        break;
      case GDK_KEY_Page_Up:
      case GDK_KEY_KP_Page_Up:
      case GDK_KEY_Page_Down:
      case GDK_KEY_KP_Page_Down: {
        long page = std::max(1L, long(allocation.height / s.line_height) - 1);
        bool up = event->keyval == GDK_KEY_Page_Up || event->keyval == GDK_KEY_KP_Page_Up;
        caret = to_line(long(line) + (up ? -page : page));
        SetValue(s.vadjustment.get(),
                 ValueOf(s.vadjustment.get()) + double(up ? -page : page) * s.line_height);
        break;
      }
      case GDK_KEY_Home:
      case GDK_KEY_KP_Home:
        caret = control ? 0 : s.text.LineStartByte(line);
        break;
      case GDK_KEY_End:
      case GDK_KEY_KP_End:
        caret = control ? s.text.Bytes() : s.text.LineEndByte(line);
        break;
      default:
        // The widget's key bindings: Shift+F10 and the Menu key open the context menu.
        handled = ParentWidgetClass()->key_press_event(widget, event);
        return;
    }
    handled = TRUE;
    if (!vertical) s.preferred_x = -1;
    MoveSelection(view, shift ? s.anchor : caret, caret, true);
  });
  return handled;
}

}  // namespace qlx::memo::memo_view_private

#include "components/memo_view.h"

#include <gdk/gdkkeysyms.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>

#include "components/memo_accessible.h"
#include "components/memo_text.h"
#include "components/memo_view_private.h"
#include "components/signals.h"

using qlx::components::MemoText;
namespace memo_accessible = qlx::components::memo_accessible;

namespace {

using qlx::components::RunGuarded;

// --- Measuring ------------------------------------------------------------------------------

PangoLayout* Layout(QlxMemoView* view) {
  QlxMemoViewState& s = *view->state;
  if (!s.layout) {
    s.layout.reset(gtk_widget_create_pango_layout(GTK_WIDGET(view), nullptr));
    // A line height that every line shares: the height Pango gives a line of this font.
    pango_layout_set_text(s.layout.get(), "Xg", -1);
    PangoRectangle logical;
    pango_layout_get_pixel_extents(s.layout.get(), nullptr, &logical);
    s.line_height = std::max(1, logical.height);
    // Pango's default tab stops: every eight spaces.
    pango_layout_set_text(s.layout.get(), "        ", -1);
    pango_layout_get_extents(s.layout.get(), nullptr, &logical);
    s.tab_width = std::max(1, logical.width);
  }
  return s.layout.get();
}

/// Lays out `line` in the view's one layout. @return the layout.
PangoLayout* LayOut(QlxMemoView* view, std::size_t line) {
  QlxMemoViewState& s = *view->state;
  PangoLayout* layout = Layout(view);
  std::size_t begin = s.text.LineStartByte(line);
  pango_layout_set_attributes(layout, nullptr);
  pango_layout_set_text(layout, s.text.Data() + begin,
                        static_cast<int>(s.text.LineEndByte(line) - begin));
  ++s.lines_laid_out;
  return layout;
}

int Widest(QlxMemoView* view) {
  QlxMemoViewState& s = *view->state;
  if (s.widest_version != s.text.CandidatesVersion()) {
    int widest = 0;
    for (const MemoText::Candidate& candidate : s.text.WidestCandidates()) {
      PangoRectangle logical;
      pango_layout_get_pixel_extents(LayOut(view, candidate.line), nullptr, &logical);
      widest = std::max(widest, logical.x + logical.width);
    }
    s.widest = widest;
    s.widest_version = s.text.CandidatesVersion();
  }
  return s.widest;
}

// --- Scrolling ------------------------------------------------------------------------------

constexpr int kCaretRoom = 2;  // pixels right of the widest line, so the caret shows there

void Configure(GtkAdjustment* adjustment, double upper, double page, double step) {
  if (adjustment == nullptr) return;
  upper = std::max(upper, page);
  double value = std::clamp(gtk_adjustment_get_value(adjustment), 0.0, upper - page);
  if (gtk_adjustment_get_upper(adjustment) == upper &&
      gtk_adjustment_get_page_size(adjustment) == page &&
      gtk_adjustment_get_value(adjustment) == value &&
      gtk_adjustment_get_step_increment(adjustment) == step) {
    return;
  }
  gtk_adjustment_configure(adjustment, value, 0.0, upper, step, std::max(page * 0.9, step), page);
}

void SyncAdjustments(QlxMemoView* view) {
  QlxMemoViewState& s = *view->state;
  Layout(view);
  GtkAllocation allocation;
  gtk_widget_get_allocation(GTK_WIDGET(view), &allocation);
  Configure(s.vadjustment, double(s.text.LineCount()) * s.line_height, allocation.height,
            s.line_height);
  Configure(s.hadjustment, Widest(view) + kCaretRoom, allocation.width, s.line_height);
}

double ValueOf(GtkAdjustment* adjustment) {
  return adjustment != nullptr ? gtk_adjustment_get_value(adjustment) : 0.0;
}

void SetValue(GtkAdjustment* adjustment, double value) {
  if (adjustment == nullptr) return;
  double upper = gtk_adjustment_get_upper(adjustment) - gtk_adjustment_get_page_size(adjustment);
  gtk_adjustment_set_value(adjustment, std::clamp(value, 0.0, std::max(upper, 0.0)));
}

/// Pixel position of the caret in the text's own coordinates.
GdkRectangle CaretRectangle(QlxMemoView* view) {
  QlxMemoViewState& s = *view->state;
  std::size_t line = s.text.LineOfByte(s.caret);
  PangoLayout* layout = LayOut(view, line);
  PangoRectangle strong;
  pango_layout_get_cursor_pos(layout, static_cast<int>(s.caret - s.text.LineStartByte(line)),
                              &strong, nullptr);
  return {PANGO_PIXELS(strong.x), int(line) * s.line_height, 1, s.line_height};
}

void ScrollToCaret(QlxMemoView* view) {
  QlxMemoViewState& s = *view->state;
  if (!gtk_widget_get_realized(GTK_WIDGET(view))) {
    s.scroll_to_caret = true;
    return;
  }
  s.scroll_to_caret = false;
  SyncAdjustments(view);
  GtkAllocation allocation;
  gtk_widget_get_allocation(GTK_WIDGET(view), &allocation);
  GdkRectangle caret = CaretRectangle(view);
  double top = ValueOf(s.vadjustment);
  if (caret.y < top) {
    SetValue(s.vadjustment, caret.y);
  } else if (caret.y + caret.height > top + allocation.height) {
    SetValue(s.vadjustment, caret.y + caret.height - allocation.height);
  }
  double left = ValueOf(s.hadjustment);
  if (caret.x < left) {
    SetValue(s.hadjustment, caret.x);
  } else if (caret.x + kCaretRoom > left + allocation.width) {
    SetValue(s.hadjustment, caret.x + kCaretRoom - allocation.width);
  }
}

// --- Selection ------------------------------------------------------------------------------

void ClipboardGet(GtkClipboard*, GtkSelectionData* data, guint, gpointer share) {
  RunGuarded([&] {
    std::string_view text = static_cast<const MemoText::Share*>(share)->View();
    gtk_selection_data_set_text(data, text.data(), gint(text.size()));
  });
}

void ClipboardClear(GtkClipboard*, gpointer share) { delete static_cast<MemoText::Share*>(share); }

void PrimaryGet(GtkClipboard*, GtkSelectionData* data, guint, gpointer owner) {
  RunGuarded([&] {
    QlxMemoViewState& s = *QLX_MEMO_VIEW(owner)->state;
    std::size_t start = s.SelectionStart();
    gtk_selection_data_set_text(data, s.text.Data() + start, int(s.SelectionEnd() - start));
  });
}

void PrimaryClear(GtkClipboard*, gpointer owner) {
  RunGuarded([&] {
    QlxMemoView* view = QLX_MEMO_VIEW(owner);
    QlxMemoViewState* s = view->state;
    if (s == nullptr || s->reclaiming_primary) return;
    s->owns_primary = false;
    // Another program's selection replaces ours, as in any text view.
    if (s->anchor != s->caret) {
      s->anchor = s->caret;
      gtk_widget_queue_draw(GTK_WIDGET(view));
    }
  });
}

void UpdatePrimary(QlxMemoView* view) {
  QlxMemoViewState& s = *view->state;
  GtkWidget* widget = GTK_WIDGET(view);
  if (!gtk_widget_has_screen(widget)) return;
  GtkClipboard* primary = gtk_widget_get_clipboard(widget, GDK_SELECTION_PRIMARY);
  if (s.anchor != s.caret) {
    if (s.owns_primary && gtk_clipboard_get_owner(primary) == G_OBJECT(view)) return;
    // The text is served when someone asks, from whatever is selected then.
    GtkTargetList* list = gtk_target_list_new(nullptr, 0);
    gtk_target_list_add_text_targets(list, 0);
    int count = 0;
    GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
    s.reclaiming_primary = true;
    s.owns_primary = gtk_clipboard_set_with_owner(primary, targets, guint(count), PrimaryGet,
                                                  PrimaryClear, G_OBJECT(view)) != FALSE;
    s.reclaiming_primary = false;
    gtk_target_table_free(targets, count);
    gtk_target_list_unref(list);
  } else if (s.owns_primary) {
    s.owns_primary = false;
    if (gtk_clipboard_get_owner(primary) == G_OBJECT(view)) {
      s.reclaiming_primary = true;
      gtk_clipboard_clear(primary);
      s.reclaiming_primary = false;
    }
  }
}

void SelectionChanged(QlxMemoView* view, std::size_t old_caret, bool had_selection) {
  QlxMemoViewState& s = *view->state;
  gtk_widget_queue_draw(GTK_WIDGET(view));
  UpdatePrimary(view);
  if (old_caret != s.caret) memo_accessible::CaretMoved(view, s.text.CharOfByte(s.caret));
  if (had_selection || s.anchor != s.caret) memo_accessible::SelectionChanged(view);
}

void Select(QlxMemoView* view, std::size_t anchor, std::size_t caret, bool scroll) {
  QlxMemoViewState& s = *view->state;
  std::size_t old_caret = s.caret;
  bool had_selection = s.anchor != s.caret;
  s.anchor = std::min(anchor, s.text.Bytes());
  s.caret = std::min(caret, s.text.Bytes());
  if (scroll) ScrollToCaret(view);
  SelectionChanged(view, old_caret, had_selection);
}

// --- Positions --------------------------------------------------------------------------------

/// The byte offset nearest to the point `x`, `y` of the window.
std::size_t OffsetAt(QlxMemoView* view, double x, double y) {
  QlxMemoViewState& s = *view->state;
  Layout(view);
  double text_y = y + ValueOf(s.vadjustment);
  if (text_y < 0) return 0;
  std::size_t line = std::min(std::size_t(text_y / s.line_height), s.text.LineCount() - 1);
  PangoLayout* layout = LayOut(view, line);
  int index = 0;
  int trailing = 0;
  pango_layout_xy_to_index(layout, int((x + ValueOf(s.hadjustment)) * PANGO_SCALE), 0, &index,
                           &trailing);
  const char* start = s.text.Data() + s.text.LineStartByte(line);
  const char* p = start + index;
  for (; trailing > 0; --trailing) p = g_utf8_next_char(p);
  return std::min(s.text.LineStartByte(line) + std::size_t(p - start), s.text.LineEndByte(line));
}

/// The byte offset on `line` nearest to pixel `x`.
std::size_t OffsetOnLine(QlxMemoView* view, std::size_t line, int x) {
  QlxMemoViewState& s = *view->state;
  PangoLayout* layout = LayOut(view, line);
  int index = 0;
  int trailing = 0;
  pango_layout_xy_to_index(layout, x * PANGO_SCALE, 0, &index, &trailing);
  const char* start = s.text.Data() + s.text.LineStartByte(line);
  const char* p = start + index;
  for (; trailing > 0; --trailing) p = g_utf8_next_char(p);
  return std::min(s.text.LineStartByte(line) + std::size_t(p - start), s.text.LineEndByte(line));
}

// --- Painting -------------------------------------------------------------------------------

PangoAttribute* ColorAttribute(PangoAttribute* (*make)(guint16, guint16, guint16),
                               const GdkColor& color, guint start, guint end) {
  PangoAttribute* attribute = make(color.red, color.green, color.blue);
  attribute->start_index = start;
  attribute->end_index = end;
  return attribute;
}

void Paint(QlxMemoView* view, GdkEventExpose* event) {
  QlxMemoViewState& s = *view->state;
  GtkWidget* widget = GTK_WIDGET(view);
  Layout(view);
  GtkStyle* style = gtk_widget_get_style(widget);
  GtkStateType state = gtk_widget_get_state(widget);
  bool focused = gtk_widget_has_focus(widget);
  GtkStateType selected_state = focused ? GTK_STATE_SELECTED : GTK_STATE_ACTIVE;
  const GdkColor& selected_base = style->base[selected_state];
  const GdkColor& selected_text = style->text[selected_state];

  cairo_t* cr = gdk_cairo_create(event->window);
  gdk_cairo_region(cr, event->region);
  cairo_clip(cr);

  double top = ValueOf(s.vadjustment);
  double left = ValueOf(s.hadjustment);
  long first_y = long(top) + event->area.y;
  long last_y = long(top) + event->area.y + event->area.height;
  std::size_t first = std::size_t(std::max(0L, first_y / s.line_height));
  std::size_t last =
      std::min(s.text.LineCount(), std::size_t(std::max(0L, last_y / s.line_height + 1)));
  std::size_t sel_start = s.SelectionStart();
  std::size_t sel_end = s.SelectionEnd();

  for (std::size_t line = first; line < last; ++line) {
    double y = double(line) * s.line_height - top;
    PangoLayout* layout = LayOut(view, line);
    std::size_t begin = s.text.LineStartByte(line);
    std::size_t end = s.text.LineEndByte(line);
    bool selected_feed = line + 1 < s.text.LineCount() && sel_start <= end && sel_end > end;
    if (sel_start < sel_end && sel_start <= end && sel_end > begin) {
      guint from = guint(std::max(sel_start, begin) - begin);
      guint to = guint(std::min(sel_end, end) - begin);
      if (to > from) {
        PangoAttrList* attributes = pango_attr_list_new();
        pango_attr_list_insert(attributes,
                               ColorAttribute(pango_attr_background_new, selected_base, from, to));
        pango_attr_list_insert(attributes,
                               ColorAttribute(pango_attr_foreground_new, selected_text, from, to));
        pango_layout_set_attributes(layout, attributes);
        pango_attr_list_unref(attributes);
      }
    }
    if (selected_feed) {
      // A selected line feed shows as the selection colour up to the right edge.
      PangoRectangle logical;
      pango_layout_get_pixel_extents(layout, nullptr, &logical);
      gdk_cairo_set_source_color(cr, &selected_base);
      cairo_rectangle(cr, logical.x + logical.width - left, y, 1e6, s.line_height);
      cairo_fill(cr);
    }
    gdk_cairo_set_source_color(cr, &style->text[state]);
    cairo_move_to(cr, -left, y);
    pango_cairo_show_layout(cr, layout);
  }
  cairo_destroy(cr);

  if (focused) {
    GdkRectangle caret = CaretRectangle(view);
    caret.x -= int(left);
    caret.y -= int(top);
    if (caret.y + caret.height >= event->area.y && caret.y <= event->area.y + event->area.height) {
      gtk_draw_insertion_cursor(widget, event->window, &event->area, &caret, TRUE, GTK_TEXT_DIR_LTR,
                                FALSE);
    }
  }
}

// --- Widget class ------------------------------------------------------------------------------

GtkWidgetClass* parent_widget_class = nullptr;

void ApplyBackground(GtkWidget* widget) {
  if (!gtk_widget_get_realized(widget)) return;
  gdk_window_set_background(gtk_widget_get_window(widget),
                            &gtk_widget_get_style(widget)->base[gtk_widget_get_state(widget)]);
}

void Realize(GtkWidget* widget) {
  RunGuarded([&] {
    gtk_widget_set_realized(widget, TRUE);
    GtkAllocation allocation;
    gtk_widget_get_allocation(widget, &allocation);
    GdkWindowAttr attributes{};
    attributes.window_type = GDK_WINDOW_CHILD;
    attributes.x = allocation.x;
    attributes.y = allocation.y;
    attributes.width = allocation.width;
    attributes.height = allocation.height;
    attributes.wclass = GDK_INPUT_OUTPUT;
    attributes.visual = gtk_widget_get_visual(widget);
    attributes.colormap = gtk_widget_get_colormap(widget);
    attributes.event_mask = gtk_widget_get_events(widget) | GDK_EXPOSURE_MASK |
                            GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                            GDK_BUTTON1_MOTION_MASK | GDK_SCROLL_MASK | GDK_KEY_PRESS_MASK |
                            GDK_KEY_RELEASE_MASK | GDK_FOCUS_CHANGE_MASK;
    GdkCursor* cursor = gdk_cursor_new_for_display(gtk_widget_get_display(widget), GDK_XTERM);
    attributes.cursor = cursor;
    GdkWindow* window =
        gdk_window_new(gtk_widget_get_parent_window(widget), &attributes,
                       GDK_WA_X | GDK_WA_Y | GDK_WA_VISUAL | GDK_WA_COLORMAP | GDK_WA_CURSOR);
    gdk_cursor_unref(cursor);
    gtk_widget_set_window(widget, window);
    gdk_window_set_user_data(window, widget);
    widget->style = gtk_style_attach(widget->style, window);
    ApplyBackground(widget);
    QlxMemoView* view = QLX_MEMO_VIEW(widget);
    if (view->state->anchor != view->state->caret) UpdatePrimary(view);
  });
}

void SizeRequest(GtkWidget* widget, GtkRequisition* requisition) {
  RunGuarded([&] {
    Layout(QLX_MEMO_VIEW(widget));
    requisition->width = 1;
    requisition->height = QLX_MEMO_VIEW(widget)->state->line_height;
  });
}

void SizeAllocate(GtkWidget* widget, GtkAllocation* allocation) {
  RunGuarded([&] {
    gtk_widget_set_allocation(widget, allocation);
    if (gtk_widget_get_realized(widget)) {
      gdk_window_move_resize(gtk_widget_get_window(widget), allocation->x, allocation->y,
                             allocation->width, allocation->height);
    }
    QlxMemoView* view = QLX_MEMO_VIEW(widget);
    SyncAdjustments(view);
    if (view->state->scroll_to_caret) ScrollToCaret(view);
  });
}

gboolean Expose(GtkWidget* widget, GdkEventExpose* event) {
  RunGuarded([&] {
    if (event->window != gtk_widget_get_window(widget)) return;
    QlxMemoView* view = QLX_MEMO_VIEW(widget);
    qlx::components::memo_view::Flush(view);
    Paint(view, event);
  });
  return FALSE;
}

void StyleSet(GtkWidget* widget, GtkStyle*) {
  RunGuarded([&] {
    QlxMemoView* view = QLX_MEMO_VIEW(widget);
    QlxMemoViewState& s = *view->state;
    // A new font: new metrics, new advances, new estimates.
    s.layout.reset();
    s.text.Remeasure();
    ApplyBackground(widget);
    gtk_widget_queue_resize(widget);
  });
}

void StateChanged(GtkWidget* widget, GtkStateType) {
  ApplyBackground(widget);
  gtk_widget_queue_draw(widget);
}

gboolean FocusChange(GtkWidget* widget, GdkEventFocus*) {
  gtk_widget_queue_draw(widget);
  return FALSE;
}

gboolean ButtonPress(GtkWidget* widget, GdkEventButton* event) {
  gboolean handled = FALSE;
  RunGuarded([&] {
    if (event->button != 1) return;
    QlxMemoView* view = QLX_MEMO_VIEW(widget);
    QlxMemoViewState& s = *view->state;
    if (!gtk_widget_has_focus(widget)) gtk_widget_grab_focus(widget);
    handled = TRUE;
    std::size_t at = OffsetAt(view, event->x, event->y);
    s.preferred_x = -1;
    if (event->type == GDK_2BUTTON_PRESS) {
      auto [start, end] = s.text.WordAround(at);
      Select(view, start, end, true);
    } else if (event->type == GDK_3BUTTON_PRESS) {
      std::size_t line = s.text.LineOfByte(at);
      std::size_t end =
          line + 1 < s.text.LineCount() ? s.text.LineStartByte(line + 1) : s.text.Bytes();
      Select(view, s.text.LineStartByte(line), end, true);
    } else if (event->state & GDK_SHIFT_MASK) {
      Select(view, s.anchor, at, true);
    } else {
      Select(view, at, at, true);
    }
  });
  return handled;
}

gboolean Motion(GtkWidget* widget, GdkEventMotion* event) {
  gboolean handled = FALSE;
  RunGuarded([&] {
    if (!(event->state & GDK_BUTTON1_MASK)) return;
    QlxMemoView* view = QLX_MEMO_VIEW(widget);
    // Scrolling the caret into view makes dragging past an edge scroll the text.
    Select(view, view->state->anchor, OffsetAt(view, event->x, event->y), true);
    handled = TRUE;
  });
  return handled;
}

gboolean KeyPress(GtkWidget* widget, GdkEventKey* event) {
  gboolean handled = FALSE;
  RunGuarded([&] {
    QlxMemoView* view = QLX_MEMO_VIEW(widget);
    QlxMemoViewState& s = *view->state;
    const bool control = event->state & GDK_CONTROL_MASK;
    const bool shift = event->state & GDK_SHIFT_MASK;
    const char* text = s.text.Data();
    std::size_t caret = s.caret;
    std::size_t line = s.text.LineOfByte(caret);
    bool vertical = false;
    GtkAllocation allocation;
    gtk_widget_get_allocation(widget, &allocation);
    Layout(view);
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
        Select(view, s.text.Bytes(), 0, false);
        handled = TRUE;
        return;
      case GDK_KEY_c:
      case GDK_KEY_C:
      case GDK_KEY_Insert:
      case GDK_KEY_KP_Insert:
        if (!control) return;
        qlx::components::memo_view::CopySelection(view, GDK_SELECTION_CLIPBOARD);
        handled = TRUE;
        return;
      case GDK_KEY_Left:
      case GDK_KEY_KP_Left:
        if (caret > 0) caret = std::size_t(g_utf8_prev_char(text + caret) - text);
        break;
      case GDK_KEY_Right:
      case GDK_KEY_KP_Right:
        if (caret < s.text.Bytes()) caret = std::size_t(g_utf8_next_char(text + caret) - text);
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
        SetValue(s.vadjustment, ValueOf(s.vadjustment) + double(up ? -page : page) * s.line_height);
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
        return;
    }
    handled = TRUE;
    if (!vertical) s.preferred_x = -1;
    Select(view, shift ? s.anchor : caret, caret, true);
  });
  return handled;
}

void SetScrollAdjustments(QlxMemoView* view, GtkAdjustment* horizontal, GtkAdjustment* vertical) {
  RunGuarded([&] {
    QlxMemoViewState& s = *view->state;
    auto replace = [&](GtkAdjustment*& slot, gulong& handler, GtkAdjustment* adjustment) {
      if (slot == adjustment) return;
      if (slot != nullptr) {
        g_signal_handler_disconnect(slot, handler);
        g_object_unref(slot);
        slot = nullptr;
        handler = 0;
      }
      if (adjustment == nullptr) return;
      g_object_ref_sink(adjustment);
      slot = adjustment;
      handler = qlx::components::ConnectSignal(adjustment, "value-changed",
                                               [view](std::span<const GValue>) {
                                                 gtk_widget_queue_draw(GTK_WIDGET(view));
                                                 return false;
                                               });
    };
    replace(s.hadjustment, s.hadjustment_handler, horizontal);
    replace(s.vadjustment, s.vadjustment_handler, vertical);
    SyncAdjustments(view);
  });
}

void Destroy(GtkObject* object) {
  QlxMemoView* view = QLX_MEMO_VIEW(object);
  if (view->state != nullptr) {
    QlxMemoViewState& s = *view->state;
    if (s.owns_primary && gtk_widget_has_screen(GTK_WIDGET(view))) {
      GtkClipboard* primary = gtk_widget_get_clipboard(GTK_WIDGET(view), GDK_SELECTION_PRIMARY);
      if (gtk_clipboard_get_owner(primary) == G_OBJECT(view)) gtk_clipboard_clear(primary);
      s.owns_primary = false;
    }
    SetScrollAdjustments(view, nullptr, nullptr);
  }
  GTK_OBJECT_CLASS(parent_widget_class)->destroy(object);
}

}  // namespace

int QlxMemoViewAdvances::Advance(char32_t c) {
  char utf8[8];
  int length = g_unichar_to_utf8(gunichar(c), utf8);
  PangoLayout* layout = Layout(view_);
  pango_layout_set_text(layout, utf8, length);
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  return logical.width;
}

int QlxMemoViewAdvances::TabWidth() {
  Layout(view_);
  return view_->state->tab_width;
}

G_DEFINE_TYPE(QlxMemoView, qlx_memo_view, GTK_TYPE_WIDGET)

static void qlx_memo_view_finalize(GObject* object) {
  QlxMemoView* view = QLX_MEMO_VIEW(object);
  delete view->state;
  view->state = nullptr;
  G_OBJECT_CLASS(qlx_memo_view_parent_class)->finalize(object);
}

static void qlx_memo_view_class_init(QlxMemoViewClass* klass) {
  parent_widget_class = GTK_WIDGET_CLASS(qlx_memo_view_parent_class);
  G_OBJECT_CLASS(klass)->finalize = qlx_memo_view_finalize;
  GTK_OBJECT_CLASS(klass)->destroy = Destroy;
  GtkWidgetClass* widget_class = GTK_WIDGET_CLASS(klass);
  widget_class->realize = Realize;
  widget_class->size_request = SizeRequest;
  widget_class->size_allocate = SizeAllocate;
  widget_class->expose_event = Expose;
  widget_class->style_set = StyleSet;
  widget_class->state_changed = StateChanged;
  widget_class->focus_in_event = FocusChange;
  widget_class->focus_out_event = FocusChange;
  widget_class->button_press_event = ButtonPress;
  widget_class->motion_notify_event = Motion;
  widget_class->key_press_event = KeyPress;
  widget_class->get_accessible = qlx::components::memo_accessible::Get;
  klass->set_scroll_adjustments = SetScrollAdjustments;
  // The signal through which a GtkScrolledWindow hands its adjustments to a child that scrolls
  // itself; a null marshaller picks GLib's generic one.
  widget_class->set_scroll_adjustments_signal =
      g_signal_new("set-scroll-adjustments", G_OBJECT_CLASS_TYPE(klass),
                   GSignalFlags(G_SIGNAL_RUN_LAST | G_SIGNAL_ACTION),
                   G_STRUCT_OFFSET(QlxMemoViewClass, set_scroll_adjustments), nullptr, nullptr,
                   nullptr, G_TYPE_NONE, 2, GTK_TYPE_ADJUSTMENT, GTK_TYPE_ADJUSTMENT);
}

static void qlx_memo_view_init(QlxMemoView* view) {
  // A widget cannot fail to be made: without memory for its state the program ends, as it
  // does when g_malloc fails.
  try {
    view->state = new QlxMemoViewState(view);
  } catch (...) {
    g_error("out of memory for a memo view");
  }
  gtk_widget_set_can_focus(GTK_WIDGET(view), TRUE);
}

GtkWidget* qlx_memo_view_new(void) { return GTK_WIDGET(g_object_new(QLX_TYPE_MEMO_VIEW, nullptr)); }

// --- Operations ---------------------------------------------------------------------------------

namespace qlx::components::memo_view {

void AppendLine(QlxMemoView* view, std::string_view line) {
  QlxMemoViewState& s = *view->state;
  s.text.AppendLine(line);
  if (!s.dirty) {
    s.dirty = true;
    gtk_widget_queue_draw(GTK_WIDGET(view));
  }
}

void Clear(QlxMemoView* view) noexcept {
  QlxMemoViewState& s = *view->state;
  std::size_t old_caret = s.caret;
  bool had_selection = s.anchor != s.caret;
  // Told while the text is still there: the reader is given the text that goes. Only what it
  // was told of can go.
  memo_accessible::TextDeleted(view, 0, s.chars_flushed);
  s.text.Clear();
  s.anchor = s.caret = 0;
  s.preferred_x = -1;
  s.chars_flushed = 0;
  s.dirty = false;
  SyncAdjustments(view);
  SelectionChanged(view, old_caret, had_selection);
}

void Flush(QlxMemoView* view) noexcept {
  QlxMemoViewState& s = *view->state;
  if (s.dirty) {
    s.dirty = false;
    SyncAdjustments(view);
    if (s.scroll_to_caret) ScrollToCaret(view);
    gtk_widget_queue_draw(GTK_WIDGET(view));
  }
  // What the screen reader could not be told yet (memory had run out) is told at a later flush.
  if (s.chars_flushed < s.text.CharCount()) {
    s.chars_flushed +=
        memo_accessible::TextInserted(view, s.chars_flushed, s.text.CharCount() - s.chars_flushed);
  }
}

std::string Text(QlxMemoView* view) {
  return std::string(view->state->text.Data(), view->state->text.Bytes());
}

std::string SelectedText(QlxMemoView* view) {
  const QlxMemoViewState& s = *view->state;
  return std::string(s.text.Data() + s.SelectionStart(), s.SelectionEnd() - s.SelectionStart());
}

std::size_t CharCount(QlxMemoView* view) noexcept { return view->state->text.CharCount(); }
std::size_t LineCount(QlxMemoView* view) noexcept { return view->state->text.LineCount(); }

Selection GetSelection(QlxMemoView* view) noexcept {
  const QlxMemoViewState& s = *view->state;
  return {s.text.CharOfByte(s.anchor), s.text.CharOfByte(s.caret)};
}

void SetSelection(QlxMemoView* view, Selection selection, bool scroll) noexcept {
  QlxMemoViewState& s = *view->state;
  Flush(view);
  s.preferred_x = -1;
  Select(view, s.text.ByteOfChar(selection.anchor), s.text.ByteOfChar(selection.caret), scroll);
}

void SelectAll(QlxMemoView* view) noexcept {
  QlxMemoViewState& s = *view->state;
  s.preferred_x = -1;
  Select(view, s.text.Bytes(), 0, false);
}

bool CopySelection(QlxMemoView* view, GdkAtom selection) {
  const QlxMemoViewState& s = *view->state;
  if (s.anchor == s.caret) return false;
  GtkClipboard* clipboard = gtk_widget_get_clipboard(GTK_WIDGET(view), selection);
  // The clipboard shares the selected bytes instead of copying them: the text never changes
  // bytes it shares, so a paste gives what was copied even after the memo was emptied and filled
  // again. GTK drops the share (ClipboardClear) when the clipboard changes hands.
  auto share =
      std::make_unique<MemoText::Share>(s.text.ShareBytes(s.SelectionStart(), s.SelectionEnd()));
  GtkTargetList* list = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_text_targets(list, 0);
  int count = 0;
  GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
  bool taken = gtk_clipboard_set_with_data(clipboard, targets, guint(count), ClipboardGet,
                                           ClipboardClear, share.get()) != FALSE;
  gtk_target_table_free(targets, count);
  gtk_target_list_unref(list);
  if (!taken) return false;
  share.release();  // ClipboardClear's now
  gtk_clipboard_set_can_store(clipboard, nullptr, 0);
  return true;
}

std::size_t LinesLaidOut(QlxMemoView* view) noexcept { return view->state->lines_laid_out; }

int WidestLineWidth(QlxMemoView* view) noexcept {
  Layout(view);
  return Widest(view);
}

int LineHeight(QlxMemoView* view) noexcept {
  Layout(view);
  return view->state->line_height;
}

}  // namespace qlx::components::memo_view

namespace qlx::components::memo_view_private {

const MemoText& Text(QlxMemoView* view) noexcept { return view->state->text; }
std::size_t AnchorByte(QlxMemoView* view) noexcept { return view->state->anchor; }
std::size_t CaretByte(QlxMemoView* view) noexcept { return view->state->caret; }

GdkRectangle CharacterBox(QlxMemoView* view, std::size_t byte) noexcept {
  QlxMemoViewState& s = *view->state;
  std::size_t line = s.text.LineOfByte(byte);
  PangoRectangle box;
  pango_layout_index_to_pos(LayOut(view, line), int(byte - s.text.LineStartByte(line)), &box);
  return {PANGO_PIXELS(box.x) - int(ValueOf(s.hadjustment)),
          int(line) * s.line_height - int(ValueOf(s.vadjustment)), PANGO_PIXELS(box.width),
          s.line_height};
}

std::size_t ByteAtPoint(QlxMemoView* view, int x, int y) noexcept {
  QlxMemoViewState& s = *view->state;
  Layout(view);
  double text_y = y + ValueOf(s.vadjustment);
  std::size_t line =
      text_y < 0 ? 0 : std::min(std::size_t(text_y / s.line_height), s.text.LineCount() - 1);
  int index = 0;
  int trailing = 0;
  bool inside = pango_layout_xy_to_index(
      LayOut(view, line), int((x + ValueOf(s.hadjustment)) * PANGO_SCALE), 0, &index, &trailing);
  // Right of the line's text the point is at the line's end.
  if (!inside && trailing > 0) return s.text.LineEndByte(line);
  return std::min(s.text.LineStartByte(line) + std::size_t(index), s.text.LineEndByte(line));
}

}  // namespace qlx::components::memo_view_private

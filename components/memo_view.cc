#include "components/memo_view.h"

#include <gdk/gdkkeysyms.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>

#include "components/clipboard.h"
#include "components/memo_accessible.h"
#include "components/memo_text.h"
#include "components/memo_view_private.h"
#include "components/signals.h"

using qlx::components::MemoText;
namespace clipboard = qlx::components::clipboard;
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
  }
  return s.layout.get();
}

/// The tab stops of one laid-out line with its tabs, met one by one: where each field starts
/// when the line is laid out in its columns. Pango gives each tab the next stop of the layout's
/// tab array that lies right of the text before it; a field wider than its column has gone past
/// its stop and is pushed to a later one, which this replaces by the stop just the field
/// separation past the field's end.
class LineStops {
 public:
  LineStops(const MemoText& text, PangoLayout* layout, std::string_view line, std::size_t tabs)
      : text_(text), layout_(layout), line_(line), fields_(MemoText::FieldsOfTabs(tabs)) {}

  /// The next tab's stop, and where the layout put the text after it.
  struct Stop {
    long wanted;
    int drawn;
  };
  Stop Next() {
    std::size_t tab = line_.find('\t', after_tab_);
    ++field_;
    PangoRectangle end;
    PangoRectangle start;
    pango_layout_index_to_pos(layout_, int(tab), &end);
    pango_layout_index_to_pos(layout_, int(tab + 1), &start);
    // The field's own width, whatever stop it was drawn from (text right to left may give a
    // field no sensible extent; it then counts as empty).
    long width = std::max(0L, long(end.x) - field_drawn_at_);
    long aligned = field_ < fields_ ? text_.ColumnStart(fields_, field_) : 0;
    stop_ = std::max(aligned, stop_ + width + text_.FieldSeparation());
    field_drawn_at_ = start.x;
    after_tab_ = tab + 1;
    return {stop_, start.x};
  }

 private:
  const MemoText& text_;
  PangoLayout* layout_;
  std::string_view line_;
  std::size_t fields_;
  std::size_t field_ = 0;
  std::size_t after_tab_ = 0;
  long stop_ = 0;
  long field_drawn_at_ = 0;
};

/// Lays out `line` in the view's one layout, its fields in their columns. @return the layout.
PangoLayout* LayOut(QlxMemoView* view, std::size_t line) {
  QlxMemoViewState& s = *view->state;
  PangoLayout* layout = Layout(view);
  std::size_t begin = s.text.LineStartByte(line);
  std::string_view text = s.text.Slice(begin, s.text.LineEndByte(line));
  pango_layout_set_attributes(layout, nullptr);
  ++s.lines_laid_out;
  const std::size_t tabs = std::size_t(std::count(text.begin(), text.end(), '\t'));
  if (tabs == 0) {
    pango_layout_set_tabs(layout, nullptr);
    pango_layout_set_text(layout, text.data(), int(text.size()));
    return layout;
  }
  // First with the stops of its columns, which is all that a line whose fields fit them needs.
  const std::size_t fields = MemoText::FieldsOfTabs(tabs);
  PangoTabArray* stops = pango_tab_array_new(int(fields - 1), FALSE);
  for (std::size_t k = 1; k < fields; ++k) {
    pango_tab_array_set_tab(stops, int(k - 1), PANGO_TAB_LEFT, int(s.text.ColumnStart(fields, k)));
  }
  pango_layout_set_tabs(layout, stops);
  pango_tab_array_free(stops);
  pango_layout_set_text(layout, text.data(), int(text.size()));
  LineStops check(s.text, layout, text, tabs);
  bool fits = true;
  for (std::size_t k = 0; k < tabs && fits; ++k) {
    LineStops::Stop stop = check.Next();
    fits = stop.wanted == stop.drawn;
  }
  if (fits) return layout;
  // A field wider than its column, or more fields than columns: stops of the line's own, read
  // from the fields as just laid out (a field's width does not depend on where it starts).
  stops = pango_tab_array_new(int(tabs), FALSE);
  LineStops own(s.text, layout, text, tabs);
  for (std::size_t k = 0; k < tabs; ++k) {
    pango_tab_array_set_tab(stops, int(k), PANGO_TAB_LEFT, int(own.Next().wanted));
  }
  pango_layout_set_tabs(layout, stops);
  pango_tab_array_free(stops);
  return layout;
}

int Widest(QlxMemoView* view) {
  QlxMemoViewState& s = *view->state;
  if (s.widest_version != s.text.CandidatesVersion()) {
    // A line is as wide as, over its columns, the column's start plus its fields from there on:
    // the widest line is among the candidates of some column. Only those whose estimate comes
    // within the few per cent that shaping moves a width of the widest estimate can be it, and
    // a line that is a candidate of several columns is laid out once.
    long widest_estimate = 0;
    for (std::size_t fields = 1; fields <= MemoText::kMaxFields; ++fields) {
      for (std::size_t column = 0; column < fields; ++column) {
        const long start = s.text.ColumnStart(fields, column);
        for (const MemoText::Candidate& candidate : s.text.Candidates(fields, column)) {
          widest_estimate = std::max(widest_estimate, start + candidate.width);
        }
      }
    }
    const long within = widest_estimate - widest_estimate / 16;
    constexpr std::size_t kMost =
        MemoText::kCandidates * MemoText::kMaxFields * (MemoText::kMaxFields + 1) / 2;
    std::array<std::size_t, kMost> lines;
    std::size_t count = 0;
    for (std::size_t fields = 1; fields <= MemoText::kMaxFields; ++fields) {
      for (std::size_t column = 0; column < fields; ++column) {
        const long start = s.text.ColumnStart(fields, column);
        for (const MemoText::Candidate& candidate : s.text.Candidates(fields, column)) {
          if (start + candidate.width >= within) lines[count++] = candidate.line;
        }
      }
    }
    std::sort(lines.begin(), lines.begin() + count);
    int widest = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (i > 0 && lines[i] == lines[i - 1]) continue;
      PangoRectangle logical;
      pango_layout_get_pixel_extents(LayOut(view, lines[i]), nullptr, &logical);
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

void PrimaryGet(GtkClipboard*, GtkSelectionData* data, guint, gpointer owner) {
  const QlxMemoViewState& s = *QLX_MEMO_VIEW(owner)->state;
  clipboard::Serve(data, std::string_view(s.text.Data() + s.SelectionStart(),
                                          s.SelectionEnd() - s.SelectionStart()));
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
    int count = 0;
    GtkTargetEntry* targets = clipboard::TextTargets(/*storable=*/false, &count);
    s.reclaiming_primary = true;
    s.owns_primary = gtk_clipboard_set_with_owner(primary, targets, guint(count), PrimaryGet,
                                                  PrimaryClear, G_OBJECT(view)) != FALSE;
    s.reclaiming_primary = false;
    gtk_target_table_free(targets, count);
  } else if (s.owns_primary) {
    s.owns_primary = false;
    if (gtk_clipboard_get_owner(primary) == G_OBJECT(view)) {
      s.reclaiming_primary = true;
      gtk_clipboard_clear(primary);
      s.reclaiming_primary = false;
    }
  }
}

void RestartBlink(QlxMemoView* view);

void SelectionChanged(QlxMemoView* view, std::size_t old_caret, bool had_selection) {
  QlxMemoViewState& s = *view->state;
  gtk_widget_queue_draw(GTK_WIDGET(view));
  RestartBlink(view);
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

  if (focused && s.caret_shown) {
    GdkRectangle caret = CaretRectangle(view);
    caret.x -= int(left);
    caret.y -= int(top);
    if (caret.y + caret.height >= event->area.y && caret.y <= event->area.y + event->area.height) {
      gtk_draw_insertion_cursor(widget, event->window, &event->area, &caret, TRUE, GTK_TEXT_DIR_LTR,
                                FALSE);
    }
  }
}

// --- Caret blink ----------------------------------------------------------------------------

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
  GdkRectangle area{caret.x - int(ValueOf(s.hadjustment)) - 4,
                    caret.y - int(ValueOf(s.vadjustment)), caret.width + 8, caret.height};
  gdk_window_invalidate_rect(gtk_widget_get_window(widget), &area, FALSE);
}

void StopBlink(QlxMemoView* view) {
  QlxMemoViewState& s = *view->state;
  if (s.blink_source != 0) {
    g_source_remove(s.blink_source);
    s.blink_source = 0;
  }
}

gboolean BlinkTick(gpointer data) {
  RunGuarded([&] {
    QlxMemoView* view = QLX_MEMO_VIEW(data);
    QlxMemoViewState& s = *view->state;
    s.blink_source = 0;
    BlinkSettings settings = BlinkSettingsOf(GTK_WIDGET(view));
    s.caret_shown = !s.caret_shown;
    InvalidateCaret(view);
    gint64 idle_us = g_get_monotonic_time() - s.caret_moved_at;
    if (s.caret_shown && idle_us >= gint64(settings.timeout_s) * G_USEC_PER_SEC) return;
    int phase = s.caret_shown ? settings.cycle_ms * 2 / 3 : settings.cycle_ms / 3;
    s.blink_source = g_timeout_add(guint(std::max(phase, 1)), BlinkTick, view);
  });
  return FALSE;
}

/// The caret moved or the view got the focus: the caret shows at once and blinks from there,
/// as the desktop's settings say, for as long as the view has the focus.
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
  s.blink_source = g_timeout_add(guint(std::max(settings.cycle_ms * 2 / 3, 1)), BlinkTick, view);
}

// --- Dragging past an edge ---------------------------------------------------------------------

void StopDragScroll(QlxMemoView* view) {
  QlxMemoViewState& s = *view->state;
  if (s.drag_scroll_source != 0) {
    g_source_remove(s.drag_scroll_source);
    s.drag_scroll_source = 0;
  }
}

void EndDrag(QlxMemoView* view) {
  QlxMemoViewState& s = *view->state;
  if (s.dragging) {
    s.dragging = false;
    gtk_grab_remove(GTK_WIDGET(view));
  }
  StopDragScroll(view);
}

/// While the pointer stays past an edge, the selection follows it there and the text scrolls,
/// the further the faster, as a text view does.
gboolean DragScrollTick(gpointer data) {
  gboolean again = FALSE;
  RunGuarded([&] {
    QlxMemoView* view = QLX_MEMO_VIEW(data);
    QlxMemoViewState& s = *view->state;
    int x = 0;
    int y = 0;
    GdkModifierType buttons = GdkModifierType(0);
    gdk_window_get_pointer(gtk_widget_get_window(GTK_WIDGET(view)), &x, &y, &buttons);
    if (!s.dragging || !(buttons & GDK_BUTTON1_MASK)) {
      s.drag_scroll_source = 0;
      EndDrag(view);
      return;
    }
    Select(view, s.anchor, OffsetAt(view, x, y), true);
    again = TRUE;
  });
  if (!again) QLX_MEMO_VIEW(data)->state->drag_scroll_source = 0;
  return again;
}

constexpr guint kDragScrollMs = 50;  // a text view's pace

void FollowDrag(QlxMemoView* view, double x, double y) {
  QlxMemoViewState& s = *view->state;
  GtkAllocation allocation;
  gtk_widget_get_allocation(GTK_WIDGET(view), &allocation);
  bool outside = x < 0 || y < 0 || x >= allocation.width || y >= allocation.height;
  if (!outside) {
    StopDragScroll(view);
  } else if (s.drag_scroll_source == 0) {
    s.drag_scroll_source = g_timeout_add(kDragScrollMs, DragScrollTick, view);
  }
}

// --- Context menu ------------------------------------------------------------------------------

void PopupDetach(GtkWidget* view, GtkMenu*) {
  if (QLX_MEMO_VIEW(view)->state != nullptr) QLX_MEMO_VIEW(view)->state->popup = nullptr;
}

/// Keyboard popups open at the caret when it is on screen, else at the view's top left corner.
void PositionAtCaret(GtkMenu* menu, gint* x, gint* y, gboolean* push_in, gpointer data) {
  QlxMemoView* view = QLX_MEMO_VIEW(data);
  GtkWidget* widget = GTK_WIDGET(view);
  QlxMemoViewState& s = *view->state;
  gdk_window_get_origin(gtk_widget_get_window(widget), x, y);
  GtkAllocation allocation;
  gtk_widget_get_allocation(widget, &allocation);
  GdkRectangle caret = CaretRectangle(view);
  int cx = caret.x - int(ValueOf(s.hadjustment));
  int cy = caret.y - int(ValueOf(s.vadjustment)) + caret.height;
  *x += std::clamp(cx, 0, std::max(allocation.width - 1, 0));
  *y += std::clamp(cy, 0, std::max(allocation.height - 1, 0));
  *push_in = TRUE;
  (void)menu;
}

/// The context menu of a read-only text: the toolkit's Copy (only with a selection) and Select
/// All (only with text), with their accelerators.
void PopupMenu(QlxMemoView* view, const GdkEventButton* event) {
  QlxMemoViewState& s = *view->state;
  GtkWidget* widget = GTK_WIDGET(view);
  if (s.popup != nullptr) gtk_widget_destroy(s.popup);
  GtkWidget* menu = gtk_menu_new();
  GtkAccelGroup* accelerators = gtk_accel_group_new();
  gtk_menu_set_accel_group(GTK_MENU(menu), accelerators);
  GtkWidget* copy = gtk_image_menu_item_new_from_stock(GTK_STOCK_COPY, accelerators);
  GtkWidget* select_all = gtk_image_menu_item_new_from_stock(GTK_STOCK_SELECT_ALL, accelerators);
  // The menu lets go of its accelerator group before its items, whose labels still watch the
  // group while they are destroyed: the group must outlive them, so the menu's own data holds
  // it until the menu is finalized.
  g_object_set_data_full(G_OBJECT(menu), "qlx-accelerators", accelerators, g_object_unref);
  gtk_widget_set_sensitive(copy, s.anchor != s.caret);
  gtk_widget_set_sensitive(select_all, s.text.Bytes() != 0);
  qlx::components::ConnectSignal(copy, "activate", [view](std::span<const GValue>) {
    qlx::components::memo_view::CopySelection(view, GDK_SELECTION_CLIPBOARD);
    return false;
  });
  qlx::components::ConnectSignal(select_all, "activate", [view](std::span<const GValue>) {
    qlx::components::memo_view::SelectAll(view);
    return false;
  });
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), copy);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), select_all);
  gtk_widget_show_all(menu);
  gtk_menu_attach_to_widget(GTK_MENU(menu), widget, PopupDetach);
  s.popup = menu;
  if (event != nullptr) {
    gtk_menu_popup(GTK_MENU(menu), nullptr, nullptr, nullptr, nullptr, event->button, event->time);
  } else {
    gtk_menu_popup(GTK_MENU(menu), nullptr, nullptr, PositionAtCaret, view, 0,
                   gtk_get_current_event_time());
    gtk_menu_shell_select_first(GTK_MENU_SHELL(menu), FALSE);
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

gboolean FocusChange(GtkWidget* widget, GdkEventFocus* event) {
  RunGuarded([&] {
    QlxMemoView* view = QLX_MEMO_VIEW(widget);
    gtk_widget_queue_draw(widget);
    if (event->in) {
      RestartBlink(view);
    } else {
      StopBlink(view);
      EndDrag(view);
    }
  });
  return FALSE;
}

gboolean ButtonPress(GtkWidget* widget, GdkEventButton* event) {
  gboolean handled = FALSE;
  RunGuarded([&] {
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
  RunGuarded([&] {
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
    Select(view, view->state->anchor, OffsetAt(view, x, y), true);
    FollowDrag(view, x, y);
    handled = TRUE;
  });
  return handled;
}

gboolean PopupMenuKey(GtkWidget* widget) {
  RunGuarded([&] { PopupMenu(QLX_MEMO_VIEW(widget), nullptr); });
  return TRUE;
}

gboolean KeyPress(GtkWidget* widget, GdkEventKey* event) {
  gboolean handled = FALSE;
  RunGuarded([&] {
    QlxMemoView* view = QLX_MEMO_VIEW(widget);
    QlxMemoViewState& s = *view->state;
    const bool control = event->state & GDK_CONTROL_MASK;
    const bool shift = event->state & GDK_SHIFT_MASK;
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
        caret = control ? s.text.PreviousWordStart(caret) : s.text.PreviousCharByte(caret);
        break;
      case GDK_KEY_Right:
      case GDK_KEY_KP_Right:
        caret = control ? s.text.NextWordEnd(caret) : s.text.NextCharByte(caret);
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
        // The widget's key bindings: Shift+F10 and the Menu key open the context menu.
        handled = parent_widget_class->key_press_event(widget, event);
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
    StopBlink(view);
    EndDrag(view);
    if (s.popup != nullptr) gtk_widget_destroy(s.popup);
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
  widget_class->button_release_event = ButtonRelease;
  widget_class->grab_broken_event = GrabBroken;
  widget_class->motion_notify_event = Motion;
  widget_class->popup_menu = PopupMenuKey;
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
  // The clipboard shares the selected bytes instead of copying them: the text never changes
  // bytes it shares, so a paste gives what was copied even after the memo was emptied and filled
  // again.
  return clipboard::Offer(gtk_widget_get_clipboard(GTK_WIDGET(view), selection),
                          s.text.ShareBytes(s.SelectionStart(), s.SelectionEnd()));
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

bool CaretShown(QlxMemoView* view) noexcept { return view->state->caret_shown; }
bool CaretBlinking(QlxMemoView* view) noexcept { return view->state->blink_source != 0; }
bool DragScrolling(QlxMemoView* view) noexcept { return view->state->drag_scroll_source != 0; }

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

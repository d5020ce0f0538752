// Painting the memo view: only the lines in the exposed area, the selection in the theme's
// colours, and the caret.
#include <pango/pangocairo.h>

#include <algorithm>

#include "memo/memo_view.h"
#include "memo/memo_view_private.h"

namespace qlx::memo::memo_view_private {
namespace {

// Paint turns the exposed area into a range of line numbers, then lays out, colours and draws
// those lines one by one. They share the view's single Pango layout, so a line must be drawn
// before the next is laid out. Subtracting the scroll offsets turns text coordinates into window
// coordinates, and the caret is drawn last, over the text.
PangoAttribute* ColorAttribute(PangoAttribute* (*make)(guint16, guint16, guint16),
                               const GdkColor& color, guint start, guint end) {
  PangoAttribute* attribute = make(color.red, color.green, color.blue);
  attribute->start_index = start;
  attribute->end_index = end;
  return attribute;
}

}  // namespace

void ApplyBackground(GtkWidget* widget) {
  // An unrealized widget has no GdkWindow to colour.
  if (!gtk_widget_get_realized(widget)) return;
  gdk_window_set_background(gtk_widget_get_window(widget),
                            &gtk_widget_get_style(widget)->base[gtk_widget_get_state(widget)]);
}

void Paint(QlxMemoView* view, GdkEventExpose* event) {
  QlxMemoViewState& s = *view->state;
  GtkWidget* widget = GTK_WIDGET(view);
  // Must precede the divisions below: line_height starts at 0 and is set when the layout is made.
  FontLayout(view);
  GtkStyle* style = gtk_widget_get_style(widget);
  GtkStateType state = gtk_widget_get_state(widget);
  bool focused = gtk_widget_has_focus(widget);
  GtkStateType selected_state = focused ? GTK_STATE_SELECTED : GTK_STATE_ACTIVE;
  const GdkColor& selected_base = style->base[selected_state];
  const GdkColor& selected_text = style->text[selected_state];

  cairo_t* cr = gdk_cairo_create(event->window);
  // The region can be several rectangles; event->area, used for the line range, is their bounding
  // box.
  gdk_cairo_region(cr, event->region);
  cairo_clip(cr);

  double top = ValueOf(s.vadjustment.get());
  double left = ValueOf(s.hadjustment.get());
  long first_y = long(top) + event->area.y;
  long last_y = long(top) + event->area.y + event->area.height;
  std::size_t first = std::size_t(std::max(0L, first_y / s.line_height));
  std::size_t last =
      std::min(s.text.LineCount(), std::size_t(std::max(0L, last_y / s.line_height + 1)));
  std::size_t sel_start = s.SelectionStart();
  std::size_t sel_end = s.SelectionEnd();

  for (std::size_t line = first; line < last; ++line) {
    double y = double(line) * s.line_height - top;
    PangoLayout* layout = LineLayout(view, line);
    std::size_t begin = s.text.LineStartByte(line);
    std::size_t end = s.text.LineEndByte(line);
    bool selected_feed = line + 1 < s.text.LineCount() && sel_start <= end && sel_end > end;
    if (sel_start < sel_end && sel_start <= end && sel_end > begin) {
      guint from = guint(std::max(sel_start, begin) - begin);
      guint to = guint(std::min(sel_end, end) - begin);
      // Empty when the selection starts at the line's end and takes in only the feed.
      if (to > from) {
        PangoAttrList* attributes = pango_attr_list_new();
        pango_attr_list_insert(attributes,
                               ColorAttribute(pango_attr_background_new, selected_base, from, to));
        pango_attr_list_insert(attributes,
                               ColorAttribute(pango_attr_foreground_new, selected_text, from, to));
        pango_layout_set_attributes(layout, attributes);
        // The layout keeps its own reference to the list, which owns the inserted attributes.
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
    // Set for each line, because the fill above changes the source colour.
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

}  // namespace qlx::memo::memo_view_private

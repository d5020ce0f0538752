// The memo view's geometry: the one layout of its font, the lines laid out in their columns,
// the widest line, the scroll ranges, and the conversions between points and offsets.
#include <algorithm>
#include <array>
#include <string_view>

#include "memo/memo_columns.h"
#include "memo/memo_view.h"
#include "memo/memo_view_private.h"

namespace qlx::memo::memo_view_private {
namespace {

/// The tab stops of one laid-out line with its tabs, met one by one: where each field starts
/// when the line is laid out in its columns. Pango gives each tab the next stop of the layout's
/// tab array that lies right of the text before it; a field wider than its column has gone past
/// its stop and is pushed to a later one, which this replaces by the stop just the field
/// separation past the field's end.
class LineStops {
 public:
  LineStops(const MemoColumns& columns, PangoLayout* layout, std::string_view line,
            std::size_t tabs)
      : columns_(columns), layout_(layout), line_(line), fields_(MemoColumns::FieldsOfTabs(tabs)) {}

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
    long aligned = field_ < fields_ ? columns_.ColumnStart(fields_, field_) : 0;
    stop_ = std::max(aligned, stop_ + width + columns_.FieldSeparation());
    field_drawn_at_ = start.x;
    after_tab_ = tab + 1;
    return {stop_, start.x};
  }

 private:
  const MemoColumns& columns_;
  PangoLayout* layout_;
  std::string_view line_;
  std::size_t fields_;
  std::size_t field_ = 0;
  std::size_t after_tab_ = 0;
  long stop_ = 0;
  long field_drawn_at_ = 0;
};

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

/// The line drawn at `text_y` of the text's own coordinates: the first above the text, the last
/// below it.
std::size_t LineAt(const QlxMemoViewState& s, double text_y) {
  return text_y < 0 ? 0 : std::min(std::size_t(text_y / s.line_height), s.text.LineCount() - 1);
}

}  // namespace

PangoLayout* FontLayout(QlxMemoView* view) {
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

PangoLayout* LineLayout(QlxMemoView* view, std::size_t line) {
  QlxMemoViewState& s = *view->state;
  PangoLayout* layout = FontLayout(view);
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
  const MemoColumns& columns = s.text.Columns();
  const std::size_t fields = MemoColumns::FieldsOfTabs(tabs);
  PangoTabArray* stops = pango_tab_array_new(int(fields - 1), FALSE);
  for (std::size_t k = 1; k < fields; ++k) {
    pango_tab_array_set_tab(stops, int(k - 1), PANGO_TAB_LEFT, int(columns.ColumnStart(fields, k)));
  }
  pango_layout_set_tabs(layout, stops);
  pango_tab_array_free(stops);
  pango_layout_set_text(layout, text.data(), int(text.size()));
  LineStops check(columns, layout, text, tabs);
  bool fits = true;
  for (std::size_t k = 0; k < tabs && fits; ++k) {
    LineStops::Stop stop = check.Next();
    fits = stop.wanted == stop.drawn;
  }
  if (fits) return layout;
  // A field wider than its column, or more fields than columns: stops of the line's own, read
  // from the fields as just laid out (a field's width does not depend on where it starts).
  stops = pango_tab_array_new(int(tabs), FALSE);
  LineStops own(columns, layout, text, tabs);
  for (std::size_t k = 0; k < tabs; ++k) {
    pango_tab_array_set_tab(stops, int(k), PANGO_TAB_LEFT, int(own.Next().wanted));
  }
  pango_layout_set_tabs(layout, stops);
  pango_tab_array_free(stops);
  return layout;
}

int Widest(QlxMemoView* view) {
  QlxMemoViewState& s = *view->state;
  const MemoColumns& columns = s.text.Columns();
  if (s.widest_version != columns.CandidatesVersion()) {
    // A line is as wide as, over its columns, the column's start plus its fields from there on:
    // the widest line is among the candidates of some column. Only those whose estimate comes
    // within the few per cent that shaping moves a width of the widest estimate can be it, and
    // a line that is a candidate of several columns is laid out once.
    long widest_estimate = 0;
    for (std::size_t fields = 1; fields <= MemoColumns::kMaxFields; ++fields) {
      for (std::size_t column = 0; column < fields; ++column) {
        const long start = columns.ColumnStart(fields, column);
        for (const MemoColumns::Candidate& candidate : columns.Candidates(fields, column)) {
          widest_estimate = std::max(widest_estimate, start + candidate.width);
        }
      }
    }
    const long within = widest_estimate - widest_estimate / 16;
    constexpr std::size_t kMost =
        MemoColumns::kCandidates * MemoColumns::kMaxFields * (MemoColumns::kMaxFields + 1) / 2;
    std::array<std::size_t, kMost> lines;
    std::size_t count = 0;
    for (std::size_t fields = 1; fields <= MemoColumns::kMaxFields; ++fields) {
      for (std::size_t column = 0; column < fields; ++column) {
        const long start = columns.ColumnStart(fields, column);
        for (const MemoColumns::Candidate& candidate : columns.Candidates(fields, column)) {
          if (start + candidate.width >= within) lines[count++] = candidate.line;
        }
      }
    }
    std::sort(lines.begin(), lines.begin() + count);
    int widest = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (i > 0 && lines[i] == lines[i - 1]) continue;
      PangoRectangle logical;
      pango_layout_get_pixel_extents(LineLayout(view, lines[i]), nullptr, &logical);
      widest = std::max(widest, logical.x + logical.width);
    }
    s.widest = widest;
    s.widest_version = columns.CandidatesVersion();
  }
  return s.widest;
}

void SyncAdjustments(QlxMemoView* view) {
  QlxMemoViewState& s = *view->state;
  FontLayout(view);
  GtkAllocation allocation;
  gtk_widget_get_allocation(GTK_WIDGET(view), &allocation);
  Configure(s.vadjustment.get(), double(s.text.LineCount()) * s.line_height, allocation.height,
            s.line_height);
  if (s.top_line_kept != s.kNoLineKept && allocation.height > 1) {
    SetValue(s.vadjustment.get(), double(s.top_line_kept) * s.line_height);
    s.top_line_kept = s.kNoLineKept;
  }
  Configure(s.hadjustment.get(), Widest(view) + kCaretRoom, allocation.width, s.line_height);
}

double ValueOf(GtkAdjustment* adjustment) {
  return adjustment != nullptr ? gtk_adjustment_get_value(adjustment) : 0.0;
}

void SetValue(GtkAdjustment* adjustment, double value) {
  if (adjustment == nullptr) return;
  double upper = gtk_adjustment_get_upper(adjustment) - gtk_adjustment_get_page_size(adjustment);
  gtk_adjustment_set_value(adjustment, std::clamp(value, 0.0, std::max(upper, 0.0)));
}

GdkRectangle CaretRectangle(QlxMemoView* view) {
  QlxMemoViewState& s = *view->state;
  std::size_t line = s.text.LineOfByte(s.caret);
  PangoLayout* layout = LineLayout(view, line);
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
  double top = ValueOf(s.vadjustment.get());
  if (caret.y < top) {
    SetValue(s.vadjustment.get(), caret.y);
  } else if (caret.y + caret.height > top + allocation.height) {
    SetValue(s.vadjustment.get(), caret.y + caret.height - allocation.height);
  }
  double left = ValueOf(s.hadjustment.get());
  if (caret.x < left) {
    SetValue(s.hadjustment.get(), caret.x);
  } else if (caret.x + kCaretRoom > left + allocation.width) {
    SetValue(s.hadjustment.get(), caret.x + kCaretRoom - allocation.width);
  }
}

std::size_t OffsetAt(QlxMemoView* view, double x, double y) {
  QlxMemoViewState& s = *view->state;
  FontLayout(view);
  double text_y = y + ValueOf(s.vadjustment.get());
  // Above the text the nearest offset is its start.
  if (text_y < 0) return 0;
  return OffsetOnLine(view, LineAt(s, text_y), x + ValueOf(s.hadjustment.get()));
}

std::size_t OffsetOnLine(QlxMemoView* view, std::size_t line, double x) {
  QlxMemoViewState& s = *view->state;
  PangoLayout* layout = LineLayout(view, line);
  int index = 0;
  int trailing = 0;
  pango_layout_xy_to_index(layout, int(x * PANGO_SCALE), 0, &index, &trailing);
  const char* start = s.text.Data() + s.text.LineStartByte(line);
  const char* p = start + index;
  for (; trailing > 0; --trailing) p = g_utf8_next_char(p);
  return std::min(s.text.LineStartByte(line) + std::size_t(p - start), s.text.LineEndByte(line));
}

GdkRectangle CharacterBox(QlxMemoView* view, std::size_t byte) noexcept {
  QlxMemoViewState& s = *view->state;
  std::size_t line = s.text.LineOfByte(byte);
  PangoRectangle box;
  pango_layout_index_to_pos(LineLayout(view, line), int(byte - s.text.LineStartByte(line)), &box);
  return {PANGO_PIXELS(box.x) - int(ValueOf(s.hadjustment.get())),
          int(line) * s.line_height - int(ValueOf(s.vadjustment.get())), PANGO_PIXELS(box.width),
          s.line_height};
}

std::size_t ByteAtPoint(QlxMemoView* view, int x, int y) noexcept {
  QlxMemoViewState& s = *view->state;
  FontLayout(view);
  std::size_t line = LineAt(s, y + ValueOf(s.vadjustment.get()));
  int index = 0;
  int trailing = 0;
  bool inside = pango_layout_xy_to_index(LineLayout(view, line),
                                         int((x + ValueOf(s.hadjustment.get())) * PANGO_SCALE), 0,
                                         &index, &trailing);
  // Right of the line's text the point is at the line's end.
  if (!inside && trailing > 0) return s.text.LineEndByte(line);
  return std::min(s.text.LineStartByte(line) + std::size_t(index), s.text.LineEndByte(line));
}

}  // namespace qlx::memo::memo_view_private

int QlxMemoViewAdvances::Advance(char32_t c) {
  char utf8[8];
  int length = g_unichar_to_utf8(gunichar(c), utf8);
  PangoLayout* layout = qlx::memo::memo_view_private::FontLayout(view_);
  pango_layout_set_text(layout, utf8, length);
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  return logical.width;
}

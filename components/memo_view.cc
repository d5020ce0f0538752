#include "components/memo_view.h"

#include <gdk/gdkkeysyms.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <new>
#include <tuple>
#include <type_traits>
#include <unordered_map>

#include "components/glib_ptr.h"
#include "components/signals.h"

namespace {

using qlx::components::RunGuarded;

/// A growable array of plain values kept with realloc: a large block grows in place (the C
/// library remaps its pages), so a text of hundreds of megabytes never exists twice in memory
/// while it grows, as it would with a container that copies into a new block.
template <typename T>
class GrowBuffer {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  GrowBuffer() noexcept = default;
  ~GrowBuffer() { std::free(data_); }
  GrowBuffer(const GrowBuffer&) = delete;
  GrowBuffer& operator=(const GrowBuffer&) = delete;

  T* data() noexcept { return data_; }
  const T* data() const noexcept { return data_; }
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  T& operator[](std::size_t i) noexcept { return data_[i]; }
  const T& operator[](std::size_t i) const noexcept { return data_[i]; }
  T& back() noexcept { return data_[size_ - 1]; }
  const T& back() const noexcept { return data_[size_ - 1]; }

  /// Room for `extra` more values. Throws std::bad_alloc.
  void Reserve(std::size_t extra) {
    if (size_ + extra <= capacity_) return;
    std::size_t wanted = std::max(size_ + extra, capacity_ + capacity_ / 2 + 64);
    void* grown = std::realloc(data_, wanted * sizeof(T));
    if (grown == nullptr) throw std::bad_alloc();
    data_ = static_cast<T*>(grown);
    capacity_ = wanted;
  }
  void Append(const T* values, std::size_t count) {
    Reserve(count);
    if (count != 0) std::memcpy(data_ + size_, values, count * sizeof(T));
    size_ += count;
  }
  void PushBack(const T& value) { Append(&value, 1); }
  /// Empties the buffer and gives its memory back.
  void Release() noexcept {
    std::free(data_);
    data_ = nullptr;
    size_ = capacity_ = 0;
  }

 private:
  T* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

/// Where a line starts: its byte offset and its character offset in the text.
struct LineStart {
  std::size_t byte;
  std::size_t chr;
};

/// A line that may be the widest: its estimated width and its number.
struct Candidate {
  long width;
  std::size_t line;
};

// The widest line is measured exactly among this many lines of largest estimated width. An
// estimate sums the advances of the characters taken alone; shaping (kerning, ligatures) moves a
// line's real width by a few per cent at most, so the widest line is always among the widest
// estimates.
constexpr std::size_t kCandidates = 32;

struct GObjectDeleter {
  void operator()(gpointer object) const noexcept { g_object_unref(object); }
};

}  // namespace

struct _QlxMemoViewState {
  // The text: valid UTF-8, every appended line ended by a line feed.
  GrowBuffer<char> text;
  // lines[i] is where line i starts; there is always one more entry than line feeds.
  GrowBuffer<LineStart> lines;

  // Selection in byte offsets, always on character boundaries.
  std::size_t anchor = 0;
  std::size_t caret = 0;
  // The x the caret keeps while it moves up and down, in pixels; -1 when not set.
  int preferred_x = -1;

  GtkAdjustment* hadjustment = nullptr;
  GtkAdjustment* vadjustment = nullptr;
  gulong hadjustment_handler = 0;
  gulong vadjustment_handler = 0;

  // Pango state, made again when the style (the font) changes.
  std::unique_ptr<PangoLayout, GObjectDeleter> layout;
  int line_height = 0;
  int tab_width = 0;  // Pango units
  std::array<int, 128> ascii_advance{};
  bool ascii_measured = false;
  std::unordered_map<gunichar, int> advance;

  std::array<Candidate, kCandidates> candidates{};
  std::size_t candidate_count = 0;
  int widest = 0;  // exact, pixels
  bool widest_valid = true;

  // Lines appended since the last flush: the scroll ranges and the screen lag behind.
  bool dirty = false;
  bool scroll_to_caret = false;
  bool owns_primary = false;
  bool reclaiming_primary = false;
  std::size_t chars_flushed = 0;

  std::size_t lines_laid_out = 0;

  std::size_t LineCount() const { return lines.size(); }
  std::size_t CharCount() const { return lines.empty() ? 0 : lines.back().chr; }
  std::size_t LineStartByte(std::size_t line) const { return lines[line].byte; }
  /// End of the line's text, before its line feed.
  std::size_t LineEndByte(std::size_t line) const {
    return line + 1 < lines.size() ? lines[line + 1].byte - 1 : text.size();
  }
  std::size_t LineOfByte(std::size_t byte) const {
    const LineStart* begin = lines.data();
    const LineStart* end = begin + lines.size();
    const LineStart* found = std::upper_bound(
        begin, end, byte, [](std::size_t b, const LineStart& l) { return b < l.byte; });
    return static_cast<std::size_t>(found - begin) - 1;
  }
  std::size_t CharOfByte(std::size_t byte) const {
    std::size_t line = LineOfByte(byte);
    const char* start = text.data() + lines[line].byte;
    return lines[line].chr +
           static_cast<std::size_t>(g_utf8_pointer_to_offset(start, text.data() + byte));
  }
  std::size_t ByteOfChar(std::size_t chr) const {
    if (chr >= CharCount()) return text.size();
    const LineStart* begin = lines.data();
    const LineStart* end = begin + lines.size();
    const LineStart* found = std::upper_bound(
        begin, end, chr, [](std::size_t c, const LineStart& l) { return c < l.chr; });
    const LineStart& line = *(found - 1);
    const char* start = text.data() + line.byte;
    return static_cast<std::size_t>(
        g_utf8_offset_to_pointer(start, static_cast<glong>(chr - line.chr)) - text.data());
  }
  std::size_t SelectionStart() const { return std::min(anchor, caret); }
  std::size_t SelectionEnd() const { return std::max(anchor, caret); }
};

namespace {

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

int MeasureAdvance(QlxMemoView* view, gunichar c) {
  char utf8[8];
  int length = g_unichar_to_utf8(c, utf8);
  PangoLayout* layout = Layout(view);
  pango_layout_set_text(layout, utf8, length);
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  return logical.width;
}

/// Estimated width, in Pango units, of `length` bytes of valid UTF-8 without line feeds: the sum
/// of each character's advance, tabs to the next tab stop.
long EstimateWidth(QlxMemoView* view, const char* p, std::size_t length) {
  QlxMemoViewState& s = *view->state;
  if (!s.ascii_measured) {
    for (int c = 0; c < 128; ++c) s.ascii_advance[c] = MeasureAdvance(view, gunichar(c));
    s.ascii_measured = true;
  }
  const long tab = s.tab_width;
  long x = 0;
  const char* end = p + length;
  while (p < end) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x80) {
      x = c == '\t' ? (x / tab + 1) * tab : x + s.ascii_advance[c];
      ++p;
      continue;
    }
    gunichar u = g_utf8_get_char(p);
    auto found = s.advance.find(u);
    if (found == s.advance.end()) found = s.advance.emplace(u, MeasureAdvance(view, u)).first;
    x += found->second;
    p = g_utf8_next_char(p);
  }
  return x;
}

void OfferCandidate(QlxMemoViewState& s, long width, std::size_t line) {
  if (s.candidate_count < kCandidates) {
    s.candidates[s.candidate_count++] = {width, line};
    s.widest_valid = false;
    return;
  }
  auto smallest = std::min_element(s.candidates.begin(), s.candidates.end(),
                                   [](const Candidate& a, const Candidate& b) {
                                     return a.width < b.width;
                                   });
  if (width > smallest->width) {
    *smallest = {width, line};
    s.widest_valid = false;
  }
}

/// Estimates every line again (the font changed).
void EstimateAll(QlxMemoView* view) {
  QlxMemoViewState& s = *view->state;
  s.candidate_count = 0;
  s.widest = 0;
  s.widest_valid = false;
  for (std::size_t line = 0; line < s.LineCount(); ++line) {
    std::size_t begin = s.LineStartByte(line);
    std::size_t end = s.LineEndByte(line);
    if (end > begin) OfferCandidate(s, EstimateWidth(view, s.text.data() + begin, end - begin), line);
  }
}

/// Lays out `line` in the view's one layout. @return the layout.
PangoLayout* LayOut(QlxMemoView* view, std::size_t line) {
  QlxMemoViewState& s = *view->state;
  PangoLayout* layout = Layout(view);
  std::size_t begin = s.LineStartByte(line);
  pango_layout_set_attributes(layout, nullptr);
  pango_layout_set_text(layout, s.text.data() + begin, static_cast<int>(s.LineEndByte(line) - begin));
  ++s.lines_laid_out;
  return layout;
}

int Widest(QlxMemoView* view) {
  QlxMemoViewState& s = *view->state;
  if (!s.widest_valid) {
    int widest = 0;
    for (std::size_t i = 0; i < s.candidate_count; ++i) {
      PangoRectangle logical;
      pango_layout_get_pixel_extents(LayOut(view, s.candidates[i].line), nullptr, &logical);
      widest = std::max(widest, logical.x + logical.width);
    }
    s.widest = widest;
    s.widest_valid = true;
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
  Configure(s.vadjustment, double(s.LineCount()) * s.line_height, allocation.height,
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
  std::size_t line = s.LineOfByte(s.caret);
  PangoLayout* layout = LayOut(view, line);
  PangoRectangle strong;
  pango_layout_get_cursor_pos(layout, static_cast<int>(s.caret - s.LineStartByte(line)), &strong,
                              nullptr);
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
  RunGuarded([&] {
    QlxMemoViewState& s = *QLX_MEMO_VIEW(owner)->state;
    std::size_t start = s.SelectionStart();
    gtk_selection_data_set_text(data, s.text.data() + start, int(s.SelectionEnd() - start));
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

AtkObject* ExistingAccessible(QlxMemoView* view);

void SelectionChanged(QlxMemoView* view, std::size_t old_caret, bool had_selection) {
  QlxMemoViewState& s = *view->state;
  gtk_widget_queue_draw(GTK_WIDGET(view));
  UpdatePrimary(view);
  if (AtkObject* accessible = ExistingAccessible(view)) {
    if (old_caret != s.caret) {
      g_signal_emit_by_name(accessible, "text-caret-moved", gint(s.CharOfByte(s.caret)));
    }
    if (had_selection || s.anchor != s.caret) {
      g_signal_emit_by_name(accessible, "text-selection-changed");
    }
  }
}

void Select(QlxMemoView* view, std::size_t anchor, std::size_t caret, bool scroll) {
  QlxMemoViewState& s = *view->state;
  std::size_t old_caret = s.caret;
  bool had_selection = s.anchor != s.caret;
  s.anchor = std::min(anchor, s.text.size());
  s.caret = std::min(caret, s.text.size());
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
  std::size_t line = std::min(std::size_t(text_y / s.line_height), s.LineCount() - 1);
  PangoLayout* layout = LayOut(view, line);
  int index = 0;
  int trailing = 0;
  pango_layout_xy_to_index(layout, int((x + ValueOf(s.hadjustment)) * PANGO_SCALE), 0, &index,
                           &trailing);
  const char* start = s.text.data() + s.LineStartByte(line);
  const char* p = start + index;
  for (; trailing > 0; --trailing) p = g_utf8_next_char(p);
  return std::min(s.LineStartByte(line) + std::size_t(p - start), s.LineEndByte(line));
}

/// The byte offset on `line` nearest to pixel `x`.
std::size_t OffsetOnLine(QlxMemoView* view, std::size_t line, int x) {
  QlxMemoViewState& s = *view->state;
  PangoLayout* layout = LayOut(view, line);
  int index = 0;
  int trailing = 0;
  pango_layout_xy_to_index(layout, x * PANGO_SCALE, 0, &index, &trailing);
  const char* start = s.text.data() + s.LineStartByte(line);
  const char* p = start + index;
  for (; trailing > 0; --trailing) p = g_utf8_next_char(p);
  return std::min(s.LineStartByte(line) + std::size_t(p - start), s.LineEndByte(line));
}

bool IsWordChar(const char* p) {
  gunichar c = g_utf8_get_char(p);
  return g_unichar_isalnum(c) || c == '_';
}

/// The word around `byte`: a run of letters, digits and underscores, or else the one character.
std::pair<std::size_t, std::size_t> WordAround(const QlxMemoViewState& s, std::size_t byte) {
  const char* text = s.text.data();
  std::size_t line = s.LineOfByte(byte);
  std::size_t line_start = s.LineStartByte(line);
  std::size_t line_end = s.LineEndByte(line);
  if (byte >= line_end) return {byte, byte};
  if (!IsWordChar(text + byte)) {
    return {byte, std::size_t(g_utf8_next_char(text + byte) - text)};
  }
  std::size_t start = byte;
  while (start > line_start) {
    std::size_t before = std::size_t(g_utf8_prev_char(text + start) - text);
    if (!IsWordChar(text + before)) break;
    start = before;
  }
  std::size_t end = byte;
  while (end < line_end && IsWordChar(text + end)) end = std::size_t(g_utf8_next_char(text + end) - text);
  return {start, end};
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
  std::size_t last = std::min(s.LineCount(), std::size_t(std::max(0L, last_y / s.line_height + 1)));
  std::size_t sel_start = s.SelectionStart();
  std::size_t sel_end = s.SelectionEnd();

  for (std::size_t line = first; line < last; ++line) {
    double y = double(line) * s.line_height - top;
    PangoLayout* layout = LayOut(view, line);
    std::size_t begin = s.LineStartByte(line);
    std::size_t end = s.LineEndByte(line);
    bool selected_feed = line + 1 < s.LineCount() && sel_start <= end && sel_end > end;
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
      gtk_draw_insertion_cursor(widget, event->window, &event->area, &caret, TRUE,
                                GTK_TEXT_DIR_LTR, FALSE);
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
    s.ascii_measured = false;
    s.advance.clear();
    EstimateAll(view);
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
      auto [start, end] = WordAround(s, at);
      Select(view, start, end, true);
    } else if (event->type == GDK_3BUTTON_PRESS) {
      std::size_t line = s.LineOfByte(at);
      std::size_t end = line + 1 < s.LineCount() ? s.LineStartByte(line + 1) : s.text.size();
      Select(view, s.LineStartByte(line), end, true);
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
    const char* text = s.text.data();
    std::size_t caret = s.caret;
    std::size_t line = s.LineOfByte(caret);
    bool vertical = false;
    GtkAllocation allocation;
    gtk_widget_get_allocation(widget, &allocation);
    Layout(view);
    auto to_line = [&](long target) {
      target = std::clamp(target, 0L, long(s.LineCount()) - 1);
      if (s.preferred_x < 0) s.preferred_x = CaretRectangle(view).x;
      vertical = true;
      return OffsetOnLine(view, std::size_t(target), s.preferred_x);
    };
    switch (event->keyval) {
      case GDK_KEY_a:
      case GDK_KEY_A:
        if (!control) return;
        s.preferred_x = -1;
        Select(view, s.text.size(), 0, false);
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
        if (caret < s.text.size()) caret = std::size_t(g_utf8_next_char(text + caret) - text);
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
        caret = control ? 0 : s.LineStartByte(line);
        break;
      case GDK_KEY_End:
      case GDK_KEY_KP_End:
        caret = control ? s.text.size() : s.LineEndByte(line);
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

AtkObject* GetAccessible(GtkWidget* widget);

}  // namespace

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
  widget_class->get_accessible = GetAccessible;
  klass->set_scroll_adjustments = SetScrollAdjustments;
  // The signal through which a GtkScrolledWindow hands its adjustments to a child that scrolls
  // itself; a null marshaller picks GLib's generic one.
  widget_class->set_scroll_adjustments_signal = g_signal_new(
      "set-scroll-adjustments", G_OBJECT_CLASS_TYPE(klass),
      GSignalFlags(G_SIGNAL_RUN_LAST | G_SIGNAL_ACTION),
      G_STRUCT_OFFSET(QlxMemoViewClass, set_scroll_adjustments), nullptr, nullptr, nullptr,
      G_TYPE_NONE, 2, GTK_TYPE_ADJUSTMENT, GTK_TYPE_ADJUSTMENT);
}

static void qlx_memo_view_init(QlxMemoView* view) {
  // Nothing in the state's constructor allocates; only the state itself can fail, and then the
  // program ends as it does when g_malloc fails.
  view->state = new (std::nothrow) QlxMemoViewState();
  if (view->state == nullptr) g_error("out of memory for a memo view");
  view->state->lines.Reserve(1);
  view->state->lines.PushBack({0, 0});
  gtk_widget_set_can_focus(GTK_WIDGET(view), TRUE);
}

GtkWidget* qlx_memo_view_new(void) {
  return GTK_WIDGET(g_object_new(QLX_TYPE_MEMO_VIEW, nullptr));
}

// --- Accessibility ------------------------------------------------------------------------------

namespace {

GQuark AccessibleQuark() {
  static GQuark quark = g_quark_from_static_string("qlx-memo-view-accessible");
  return quark;
}

AtkObject* ExistingAccessible(QlxMemoView* view) {
  return static_cast<AtkObject*>(g_object_get_qdata(G_OBJECT(view), AccessibleQuark()));
}

AtkObjectClass* accessible_parent_class = nullptr;

QlxMemoView* ViewOf(AtkText* text) {
  GtkWidget* widget = gtk_accessible_get_widget(GTK_ACCESSIBLE(text));
  return widget != nullptr && QLX_IS_MEMO_VIEW(widget) ? QLX_MEMO_VIEW(widget) : nullptr;
}

gchar* CopyBytes(const QlxMemoViewState& s, std::size_t start, std::size_t end) {
  return g_strndup(s.text.data() + start, end - start);
}

gchar* AtkGetText(AtkText* text, gint start, gint end) {
  QlxMemoView* view = ViewOf(text);
  if (view == nullptr) return g_strdup("");
  QlxMemoViewState& s = *view->state;
  std::size_t count = s.CharCount();
  std::size_t from = std::min(std::size_t(std::max(start, 0)), count);
  std::size_t to = end < 0 ? count : std::clamp(std::size_t(end), from, count);
  return CopyBytes(s, s.ByteOfChar(from), s.ByteOfChar(to));
}

gint AtkCharacterCount(AtkText* text) {
  QlxMemoView* view = ViewOf(text);
  return view != nullptr ? gint(view->state->CharCount()) : 0;
}

gint AtkCaretOffset(AtkText* text) {
  QlxMemoView* view = ViewOf(text);
  return view != nullptr ? gint(view->state->CharOfByte(view->state->caret)) : 0;
}

gunichar AtkCharacterAt(AtkText* text, gint offset) {
  QlxMemoView* view = ViewOf(text);
  if (view == nullptr || offset < 0 || std::size_t(offset) >= view->state->CharCount()) return 0;
  return g_utf8_get_char(view->state->text.data() + view->state->ByteOfChar(std::size_t(offset)));
}

/// The text unit around `offset`, as a text view's accessible reports it. Lines: with a
/// line-start boundary a line runs from its start up to and with its line feed; with a line-end
/// boundary from the previous line feed up to its own end. Words and sentences are reported by
/// the same rules as words around a double click; a sentence is taken as the line.
gchar* AtkTextAt(AtkText* text, gint offset, AtkTextBoundary boundary, gint* start_out,
                 gint* end_out) {
  *start_out = *end_out = 0;
  QlxMemoView* view = ViewOf(text);
  if (view == nullptr) return g_strdup("");
  QlxMemoViewState& s = *view->state;
  std::size_t count = s.CharCount();
  std::size_t at = s.ByteOfChar(std::min(std::size_t(std::max(offset, 0)), count));
  std::size_t line = s.LineOfByte(at);
  std::size_t start = at;
  std::size_t end = at;
  switch (boundary) {
    case ATK_TEXT_BOUNDARY_CHAR:
      if (at < s.text.size()) end = std::size_t(g_utf8_next_char(s.text.data() + at) - s.text.data());
      break;
    case ATK_TEXT_BOUNDARY_WORD_START:
    case ATK_TEXT_BOUNDARY_WORD_END:
      std::tie(start, end) = WordAround(s, at);
      break;
    case ATK_TEXT_BOUNDARY_LINE_END:
      start = line > 0 ? s.LineEndByte(line - 1) : 0;
      end = s.LineEndByte(line);
      break;
    default:  // line start, sentences
      start = s.LineStartByte(line);
      end = line + 1 < s.LineCount() ? s.LineStartByte(line + 1) : s.text.size();
      break;
  }
  *start_out = gint(s.CharOfByte(start));
  *end_out = gint(s.CharOfByte(end));
  return CopyBytes(s, start, end);
}

gint AtkSelectionCount(AtkText* text) {
  QlxMemoView* view = ViewOf(text);
  return view != nullptr && view->state->anchor != view->state->caret ? 1 : 0;
}

gchar* AtkSelection(AtkText* text, gint number, gint* start_out, gint* end_out) {
  *start_out = *end_out = 0;
  QlxMemoView* view = ViewOf(text);
  if (view == nullptr || number != 0 || view->state->anchor == view->state->caret) return nullptr;
  QlxMemoViewState& s = *view->state;
  *start_out = gint(s.CharOfByte(s.SelectionStart()));
  *end_out = gint(s.CharOfByte(s.SelectionEnd()));
  return CopyBytes(s, s.SelectionStart(), s.SelectionEnd());
}

gboolean AtkSetSelection(AtkText* text, gint number, gint start, gint end) {
  QlxMemoView* view = ViewOf(text);
  if (view == nullptr || number != 0) return FALSE;
  gboolean done = FALSE;
  RunGuarded([&] {
    qlx::components::memo_view::SetSelection(
        view, {std::size_t(std::max(start, 0)), std::size_t(std::max(end, 0))}, true);
    done = TRUE;
  });
  return done;
}

gboolean AtkAddSelection(AtkText* text, gint start, gint end) {
  return AtkSetSelection(text, 0, start, end);
}

gboolean AtkRemoveSelection(AtkText* text, gint number) {
  QlxMemoView* view = ViewOf(text);
  if (view == nullptr || number != 0) return FALSE;
  std::size_t caret = view->state->CharOfByte(view->state->caret);
  qlx::components::memo_view::SetSelection(view, {caret, caret}, false);
  return TRUE;
}

gboolean AtkSetCaret(AtkText* text, gint offset) {
  QlxMemoView* view = ViewOf(text);
  if (view == nullptr) return FALSE;
  std::size_t at = std::size_t(std::max(offset, 0));
  qlx::components::memo_view::SetSelection(view, {at, at}, true);
  return TRUE;
}

void InitTextInterface(gpointer iface, gpointer) {
  auto* text = static_cast<AtkTextIface*>(iface);
  text->get_text = AtkGetText;
  text->get_character_count = AtkCharacterCount;
  text->get_caret_offset = AtkCaretOffset;
  text->set_caret_offset = AtkSetCaret;
  text->get_character_at_offset = AtkCharacterAt;
  text->get_text_at_offset = AtkTextAt;
  text->get_n_selections = AtkSelectionCount;
  text->get_selection = AtkSelection;
  text->set_selection = AtkSetSelection;
  text->add_selection = AtkAddSelection;
  text->remove_selection = AtkRemoveSelection;
}

void AccessibleInitialize(AtkObject* object, gpointer data) {
  accessible_parent_class->initialize(object, data);
  // Without an accessibility module the parent is the plain GtkAccessible, which does not
  // follow the widget by itself.
  if (gtk_accessible_get_widget(GTK_ACCESSIBLE(object)) == nullptr) {
    gtk_accessible_set_widget(GTK_ACCESSIBLE(object), GTK_WIDGET(data));
    gtk_accessible_connect_widget_destroyed(GTK_ACCESSIBLE(object));
  }
  object->role = ATK_ROLE_TEXT;
}

void AccessibleClassInit(gpointer klass, gpointer) {
  accessible_parent_class = ATK_OBJECT_CLASS(g_type_class_peek_parent(klass));
  ATK_OBJECT_CLASS(klass)->initialize = AccessibleInitialize;
}

/// The accessible's type, made on first use: it derives from whatever accessible the loaded
/// accessibility module gives a plain widget (so focus, states and position come from there)
/// and adds the text.
GType AccessibleType() {
  static GType type = 0;
  if (type != 0) return type;
  AtkObjectFactory* factory =
      atk_registry_get_factory(atk_get_default_registry(), GTK_TYPE_WIDGET);
  GType parent = factory != nullptr ? atk_object_factory_get_accessible_type(factory) : 0;
  if (parent == 0 || !g_type_is_a(parent, GTK_TYPE_ACCESSIBLE) ||
      g_type_is_a(parent, ATK_TYPE_TEXT)) {
    parent = GTK_TYPE_ACCESSIBLE;
  }
  GTypeQuery query;
  g_type_query(parent, &query);
  GTypeInfo info{};
  info.class_size = guint16(query.class_size);
  info.class_init = AccessibleClassInit;
  info.instance_size = guint16(query.instance_size);
  type = g_type_register_static(parent, "QlxMemoViewAccessible", &info, GTypeFlags(0));
  GInterfaceInfo text_info{InitTextInterface, nullptr, nullptr};
  g_type_add_interface_static(type, ATK_TYPE_TEXT, &text_info);
  return type;
}

AtkObject* GetAccessible(GtkWidget* widget) {
  QlxMemoView* view = QLX_MEMO_VIEW(widget);
  if (AtkObject* existing = ExistingAccessible(view)) return existing;
  AtkObject* accessible = ATK_OBJECT(g_object_new(AccessibleType(), nullptr));
  atk_object_initialize(accessible, widget);
  g_object_set_qdata_full(G_OBJECT(widget), AccessibleQuark(), accessible, g_object_unref);
  return accessible;
}

}  // namespace

// --- Operations ---------------------------------------------------------------------------------

namespace qlx::components::memo_view {

void AppendLine(QlxMemoView* view, std::string_view line) {
  QlxMemoViewState& s = *view->state;
  GCharPtr repaired;
  if (!g_utf8_validate(line.data(), gssize(line.size()), nullptr)) {
    repaired.reset(g_utf8_make_valid(line.data(), gssize(line.size())));
    line = repaired.get();
  }
  // Room first, so that a failure leaves the text and its index as they were.
  s.text.Reserve(line.size() + 1);
  s.lines.Reserve(std::size_t(std::count(line.begin(), line.end(), '\n')) + 1);
  if (!s.dirty) {
    s.dirty = true;
    gtk_widget_queue_draw(GTK_WIDGET(view));
  }
  Layout(view);
  std::size_t chars = s.CharCount();
  std::size_t line_number = s.LineCount() - 1;
  const char* p = line.data();
  const char* end = p + line.size();
  // A name may hold line feeds: each one ends a line of the memo.
  while (true) {
    const char* feed = static_cast<const char*>(std::memchr(p, '\n', std::size_t(end - p)));
    const char* stop = feed != nullptr ? feed : end;
    std::size_t length = std::size_t(stop - p);
    std::size_t line_chars = std::size_t(g_utf8_strlen(p, gssize(length)));
    if (length != 0) OfferCandidate(s, EstimateWidth(view, p, length), line_number);
    s.text.Append(p, length);
    s.text.PushBack('\n');
    chars += line_chars + 1;
    s.lines.PushBack({s.text.size(), chars});
    ++line_number;
    if (feed == nullptr) break;
    p = feed + 1;
  }
}

void Clear(QlxMemoView* view) noexcept {
  QlxMemoViewState& s = *view->state;
  std::size_t old_chars = s.CharCount();
  std::size_t old_caret = s.caret;
  bool had_selection = s.anchor != s.caret;
  s.text.Release();
  s.lines.Release();
  // Room for one entry was just given back, so this cannot fail.
  try {
    s.lines.PushBack({0, 0});
  } catch (...) {
    g_error("out of memory clearing a memo view");
  }
  s.anchor = s.caret = 0;
  s.preferred_x = -1;
  s.candidate_count = 0;
  s.widest = 0;
  s.widest_valid = true;
  s.chars_flushed = 0;
  s.dirty = false;
  SyncAdjustments(view);
  SelectionChanged(view, old_caret, had_selection);
  if (AtkObject* accessible = ExistingAccessible(view); accessible != nullptr && old_chars != 0) {
    g_signal_emit_by_name(accessible, "text-changed::delete", 0, gint(old_chars));
  }
}

void Flush(QlxMemoView* view) noexcept {
  QlxMemoViewState& s = *view->state;
  if (!s.dirty) return;
  s.dirty = false;
  SyncAdjustments(view);
  if (s.scroll_to_caret) ScrollToCaret(view);
  gtk_widget_queue_draw(GTK_WIDGET(view));
  if (AtkObject* accessible = ExistingAccessible(view)) {
    g_signal_emit_by_name(accessible, "text-changed::insert", gint(s.chars_flushed),
                          gint(s.CharCount() - s.chars_flushed));
  }
  s.chars_flushed = s.CharCount();
}

std::string Text(QlxMemoView* view) {
  return std::string(view->state->text.data(), view->state->text.size());
}

std::string SelectedText(QlxMemoView* view) {
  const QlxMemoViewState& s = *view->state;
  return std::string(s.text.data() + s.SelectionStart(), s.SelectionEnd() - s.SelectionStart());
}

std::size_t CharCount(QlxMemoView* view) noexcept { return view->state->CharCount(); }
std::size_t LineCount(QlxMemoView* view) noexcept { return view->state->LineCount(); }

Selection GetSelection(QlxMemoView* view) noexcept {
  const QlxMemoViewState& s = *view->state;
  return {s.CharOfByte(s.anchor), s.CharOfByte(s.caret)};
}

void SetSelection(QlxMemoView* view, Selection selection, bool scroll) noexcept {
  QlxMemoViewState& s = *view->state;
  Flush(view);
  s.preferred_x = -1;
  Select(view, s.ByteOfChar(selection.anchor), s.ByteOfChar(selection.caret), scroll);
}

void SelectAll(QlxMemoView* view) noexcept {
  QlxMemoViewState& s = *view->state;
  s.preferred_x = -1;
  Select(view, s.text.size(), 0, false);
}

bool CopySelection(QlxMemoView* view, GdkAtom selection) {
  const QlxMemoViewState& s = *view->state;
  if (s.anchor == s.caret) return false;
  GtkClipboard* clipboard = gtk_widget_get_clipboard(GTK_WIDGET(view), selection);
  // The clipboard keeps its own copy: the memo may be emptied or refilled while the copy is
  // still being pasted.
  std::size_t start = s.SelectionStart();
  gtk_clipboard_set_text(clipboard, s.text.data() + start, gint(s.SelectionEnd() - start));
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

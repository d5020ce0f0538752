#include "components/memo_accessible.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "components/memo_text.h"
#include "components/memo_view_private.h"
#include "components/signals.h"

namespace qlx::components::memo_accessible {
namespace {

namespace vp = memo_view_private;

// The most text one announcement of an insertion or a deletion carries. The bridge to the
// screen reader copies the text of every announced range at once, so announcing a whole listing
// in one piece would copy hundreds of megabytes in one allocation; in pieces of this size the
// reader still hears every range, and the copies stay small.
constexpr std::size_t kMaxAnnouncedBytes = 64 * 1024;

GQuark AccessibleQuark() {
  static GQuark quark = g_quark_from_static_string("qlx-memo-view-accessible");
  return quark;
}

AtkObject* Existing(QlxMemoView* view) {
  return static_cast<AtkObject*>(g_object_get_qdata(G_OBJECT(view), AccessibleQuark()));
}

AtkObjectClass* accessible_parent_class = nullptr;

QlxMemoView* ViewOf(AtkText* text) {
  GtkWidget* widget = gtk_accessible_get_widget(GTK_ACCESSIBLE(text));
  return widget != nullptr && QLX_IS_MEMO_VIEW(widget) ? QLX_MEMO_VIEW(widget) : nullptr;
}

/// A copy of the bytes [start, end) for the caller to g_free. When memory has run out it is
/// empty instead: the text is asked for by the bridge to the screen reader while a failure is
/// being handled too, and g_strndup would end the program there, before the user is told.
gchar* CopyBytes(const MemoText& t, std::size_t start, std::size_t end) {
  auto* copy = static_cast<gchar*>(g_try_malloc(end - start + 1));
  if (copy == nullptr) return g_strdup("");
  std::memcpy(copy, t.Data() + start, end - start);
  copy[end - start] = '\0';
  return copy;
}

/// A character offset from outside, as a byte offset (clamped to the text).
std::size_t ByteOf(const MemoText& t, gint offset) {
  return t.ByteOfChar(std::min(std::size_t(std::max(offset, 0)), t.CharCount()));
}

// --- Text units -------------------------------------------------------------------------------
//
// The units around an offset are those a read-only text view's accessible reports, step for
// step, so that a screen reader reads the memo as it read the text view: words by Pango's word
// boundaries, lines as the memo shows them (it never wraps), sentences taken as lines.

enum class Where { kBefore, kAt, kAfter };

/// The text view's iterator moves on the memo's text, in bytes.
class Walker {
 public:
  explicit Walker(const MemoText& t) : t_(t) {}

  bool IsStart(std::size_t b) const { return b == 0; }
  bool IsEnd(std::size_t b) const { return b >= t_.Bytes(); }
  std::size_t Next(std::size_t b) const { return t_.NextCharByte(b); }
  std::size_t Previous(std::size_t b) const { return t_.PreviousCharByte(b); }

  /// Forward one character at a time until a word starts, or the end.
  std::size_t ForwardToWordStart(std::size_t b) const {
    while (!t_.StartsWord(b) && !IsEnd(b)) b = Next(b);
    return b;
  }
  /// Back one character at a time until a word ends, or the start.
  std::size_t BackToWordEnd(std::size_t b) const {
    while (!t_.EndsWord(b) && !IsStart(b)) b = Previous(b);
    return b;
  }
  std::size_t WordStartAtOrBefore(std::size_t b) const {
    return t_.StartsWord(b) ? b : t_.PreviousWordStart(b);
  }

  std::size_t LineStart(std::size_t b) const { return t_.LineStartByte(t_.LineOfByte(b)); }
  std::size_t LineEnd(std::size_t b) const { return t_.LineEndByte(t_.LineOfByte(b)); }
  /// The start of the next line; the end of the text from the last line.
  std::size_t NextLine(std::size_t b) const { return t_.NextLineStartByte(t_.LineOfByte(b)); }
  /// The start of the previous line; the start of the text from the first line.
  std::size_t PreviousLine(std::size_t b) const {
    std::size_t line = t_.LineOfByte(b);
    return line == 0 ? 0 : t_.LineStartByte(line - 1);
  }

  const MemoText& t_;
};

struct Span {
  std::size_t start;
  std::size_t end;
};

Span WordUnit(const Walker& w, const MemoText& t, Where where, bool starts, std::size_t at) {
  std::size_t start = at;
  std::size_t end = at;
  switch (where) {
    case Where::kBefore:
      if (starts) {
        start = w.WordStartAtOrBefore(start);
        end = start;
        start = t.PreviousWordStart(start);
      } else {
        if (t.InsideWord(start) && !t.StartsWord(start)) start = t.PreviousWordStart(start);
        start = w.BackToWordEnd(start);
        end = start;
        start = w.BackToWordEnd(t.PreviousWordStart(start));
      }
      break;
    case Where::kAt:
      if (starts) {
        start = w.WordStartAtOrBefore(start);
        if (t.InsideWord(end)) end = t.NextWordEnd(end);
        end = w.ForwardToWordStart(end);
      } else {
        if (t.InsideWord(start) && !t.StartsWord(start)) start = t.PreviousWordStart(start);
        start = w.BackToWordEnd(start);
        end = t.NextWordEnd(end);
      }
      break;
    case Where::kAfter:
      if (starts) {
        if (t.InsideWord(end)) end = t.NextWordEnd(end);
        end = w.ForwardToWordStart(end);
        start = end;
        if (!w.IsEnd(end)) end = w.ForwardToWordStart(t.NextWordEnd(end));
      } else {
        end = t.NextWordEnd(end);
        start = end;
        if (!w.IsEnd(end)) end = t.NextWordEnd(end);
      }
      break;
  }
  return {start, end};
}

Span LineUnit(const Walker& w, Where where, bool starts, std::size_t at) {
  std::size_t start = at;
  std::size_t end = at;
  switch (where) {
    case Where::kBefore:
      start = w.LineStart(start);
      if (starts) {
        end = start;
        start = w.PreviousLine(start);
      } else if (!w.IsStart(start)) {
        start = w.PreviousLine(start);
        end = w.LineEnd(start);
        if (!w.IsStart(start)) start = w.LineEnd(w.PreviousLine(start));
      } else {
        end = start;
      }
      break;
    case Where::kAt:
      start = w.LineStart(start);
      if (starts) {
        end = w.NextLine(end);
      } else {
        if (!w.IsStart(start)) start = w.LineEnd(w.PreviousLine(start));
        end = w.LineEnd(end);
      }
      break;
    case Where::kAfter:
      if (starts) {
        end = w.NextLine(end);
        start = end;
        end = w.NextLine(end);
      } else {
        end = w.LineEnd(end);
        start = end;
        end = w.LineEnd(w.NextLine(end));
      }
      break;
  }
  return {start, end};
}

Span Unit(const MemoText& t, Where where, AtkTextBoundary boundary, std::size_t at) {
  Walker w(t);
  switch (boundary) {
    case ATK_TEXT_BOUNDARY_CHAR:
      switch (where) {
        case Where::kBefore:
          return {w.Previous(at), at};
        case Where::kAt:
          return {at, w.Next(at)};
        case Where::kAfter:
          return {w.Next(at), w.Next(w.Next(at))};
      }
      break;
    case ATK_TEXT_BOUNDARY_WORD_START:
    case ATK_TEXT_BOUNDARY_WORD_END:
      return WordUnit(w, t, where, boundary == ATK_TEXT_BOUNDARY_WORD_START, at);
    case ATK_TEXT_BOUNDARY_LINE_START:
    case ATK_TEXT_BOUNDARY_SENTENCE_START:
      return LineUnit(w, where, true, at);
    case ATK_TEXT_BOUNDARY_LINE_END:
    case ATK_TEXT_BOUNDARY_SENTENCE_END:
      return LineUnit(w, where, false, at);
  }
  return {at, at};
}

gchar* TextUnit(AtkText* text, Where where, gint offset, AtkTextBoundary boundary, gint* start_out,
                gint* end_out) {
  *start_out = *end_out = 0;
  QlxMemoView* view = ViewOf(text);
  if (view == nullptr) return g_strdup("");
  gchar* result = nullptr;
  RunGuarded([&] {
    const MemoText& t = vp::Text(view);
    Span span = Unit(t, where, boundary, ByteOf(t, offset));
    *start_out = gint(t.CharOfByte(span.start));
    *end_out = gint(t.CharOfByte(span.end));
    result = CopyBytes(t, span.start, span.end);
  });
  return result != nullptr ? result : g_strdup("");
}

gchar* AtkTextBefore(AtkText* text, gint offset, AtkTextBoundary boundary, gint* start_out,
                     gint* end_out) {
  return TextUnit(text, Where::kBefore, offset, boundary, start_out, end_out);
}

gchar* AtkTextAt(AtkText* text, gint offset, AtkTextBoundary boundary, gint* start_out,
                 gint* end_out) {
  return TextUnit(text, Where::kAt, offset, boundary, start_out, end_out);
}

gchar* AtkTextAfter(AtkText* text, gint offset, AtkTextBoundary boundary, gint* start_out,
                    gint* end_out) {
  return TextUnit(text, Where::kAfter, offset, boundary, start_out, end_out);
}

// --- Text, caret, selection ------------------------------------------------------------------

gchar* AtkGetText(AtkText* text, gint start, gint end) {
  QlxMemoView* view = ViewOf(text);
  if (view == nullptr) return g_strdup("");
  gchar* result = nullptr;
  RunGuarded([&] {
    const MemoText& t = vp::Text(view);
    std::size_t count = t.CharCount();
    std::size_t from = std::min(std::size_t(std::max(start, 0)), count);
    std::size_t to = end < 0 ? count : std::clamp(std::size_t(end), from, count);
    result = CopyBytes(t, t.ByteOfChar(from), t.ByteOfChar(to));
  });
  return result != nullptr ? result : g_strdup("");
}

gint AtkCharacterCount(AtkText* text) {
  QlxMemoView* view = ViewOf(text);
  return view != nullptr ? gint(vp::Text(view).CharCount()) : 0;
}

gunichar AtkCharacterAt(AtkText* text, gint offset) {
  QlxMemoView* view = ViewOf(text);
  if (view == nullptr) return 0;
  const MemoText& t = vp::Text(view);
  if (offset < 0 || std::size_t(offset) >= t.CharCount()) return 0;
  return g_utf8_get_char(t.Data() + t.ByteOfChar(std::size_t(offset)));
}

gint AtkCaretOffset(AtkText* text) {
  QlxMemoView* view = ViewOf(text);
  return view != nullptr ? gint(vp::Text(view).CharOfByte(vp::CaretByte(view))) : 0;
}

/// Moves the selection's ends, in characters, and scrolls the caret into view.
gboolean Select(QlxMemoView* view, gint anchor, gint caret) {
  gboolean done = FALSE;
  RunGuarded([&] {
    memo_view::SetSelection(
        view, {std::size_t(std::max(anchor, 0)), std::size_t(std::max(caret, 0))}, true);
    done = TRUE;
  });
  return done;
}

gboolean AtkSetCaret(AtkText* text, gint offset) {
  QlxMemoView* view = ViewOf(text);
  return view != nullptr ? Select(view, offset, offset) : FALSE;
}

bool HasSelection(QlxMemoView* view) { return vp::AnchorByte(view) != vp::CaretByte(view); }

gint AtkSelectionCount(AtkText* text) {
  QlxMemoView* view = ViewOf(text);
  return view != nullptr && HasSelection(view) ? 1 : 0;
}

gchar* AtkSelection(AtkText* text, gint number, gint* start_out, gint* end_out) {
  *start_out = *end_out = 0;
  QlxMemoView* view = ViewOf(text);
  if (view == nullptr || number != 0 || !HasSelection(view)) return nullptr;
  const MemoText& t = vp::Text(view);
  std::size_t start = std::min(vp::AnchorByte(view), vp::CaretByte(view));
  std::size_t end = std::max(vp::AnchorByte(view), vp::CaretByte(view));
  *start_out = gint(t.CharOfByte(start));
  *end_out = gint(t.CharOfByte(end));
  gchar* result = nullptr;
  RunGuarded([&] { result = CopyBytes(t, start, end); });
  return result;
}

// As in a text view: the memo has at most one selection. Adding one works only while there is
// none; setting or removing one only while there is one.
gboolean AtkAddSelection(AtkText* text, gint start, gint end) {
  QlxMemoView* view = ViewOf(text);
  if (view == nullptr || HasSelection(view)) return FALSE;
  return Select(view, std::min(start, end), std::max(start, end));
}

gboolean AtkSetSelection(AtkText* text, gint number, gint start, gint end) {
  QlxMemoView* view = ViewOf(text);
  if (view == nullptr || number != 0 || !HasSelection(view)) return FALSE;
  return Select(view, std::min(start, end), std::max(start, end));
}

gboolean AtkRemoveSelection(AtkText* text, gint number) {
  QlxMemoView* view = ViewOf(text);
  if (view == nullptr || number != 0 || !HasSelection(view)) return FALSE;
  gint caret = AtkCaretOffset(text);
  return Select(view, caret, caret);
}

// --- Geometry ---------------------------------------------------------------------------------

/// Where the view's window is, in `coords`: on the screen, or within its top-level window.
bool Origin(QlxMemoView* view, AtkCoordType coords, gint* x, gint* y) {
  GtkWidget* widget = GTK_WIDGET(view);
  GdkWindow* window = gtk_widget_get_window(widget);
  if (window == nullptr || !gtk_widget_get_realized(widget)) return false;
  gdk_window_get_origin(window, x, y);
  if (coords == ATK_XY_WINDOW) {
    gint top_x = 0;
    gint top_y = 0;
    gdk_window_get_origin(gdk_window_get_toplevel(window), &top_x, &top_y);
    *x -= top_x;
    *y -= top_y;
  }
  return true;
}

void AtkCharacterExtents(AtkText* text, gint offset, gint* x, gint* y, gint* width, gint* height,
                         AtkCoordType coords) {
  *x = *y = *width = *height = 0;
  QlxMemoView* view = ViewOf(text);
  gint origin_x = 0;
  gint origin_y = 0;
  if (view == nullptr || !Origin(view, coords, &origin_x, &origin_y)) return;
  RunGuarded([&] {
    GdkRectangle box = vp::CharacterBox(view, ByteOf(vp::Text(view), offset));
    *x = origin_x + box.x;
    *y = origin_y + box.y;
    *width = box.width;
    *height = box.height;
  });
}

gint AtkOffsetAtPoint(AtkText* text, gint x, gint y, AtkCoordType coords) {
  QlxMemoView* view = ViewOf(text);
  gint origin_x = 0;
  gint origin_y = 0;
  if (view == nullptr || !Origin(view, coords, &origin_x, &origin_y)) return -1;
  gint offset = -1;
  RunGuarded([&] {
    // A point outside the view counts as the nearest point inside it, as in a text view.
    GtkAllocation allocation;
    gtk_widget_get_allocation(GTK_WIDGET(view), &allocation);
    gint inside_x = std::clamp(x - origin_x, 0, std::max(allocation.width - 1, 0));
    gint inside_y = std::clamp(y - origin_y, 0, std::max(allocation.height - 1, 0));
    offset = gint(vp::Text(view).CharOfByte(vp::ByteAtPoint(view, inside_x, inside_y)));
  });
  return offset;
}

// --- The object -------------------------------------------------------------------------------

void InitTextInterface(gpointer iface, gpointer) {
  auto* text = static_cast<AtkTextIface*>(iface);
  text->get_text = AtkGetText;
  text->get_character_count = AtkCharacterCount;
  text->get_character_at_offset = AtkCharacterAt;
  text->get_text_before_offset = AtkTextBefore;
  text->get_text_at_offset = AtkTextAt;
  text->get_text_after_offset = AtkTextAfter;
  text->get_caret_offset = AtkCaretOffset;
  text->set_caret_offset = AtkSetCaret;
  text->get_n_selections = AtkSelectionCount;
  text->get_selection = AtkSelection;
  text->add_selection = AtkAddSelection;
  text->set_selection = AtkSetSelection;
  text->remove_selection = AtkRemoveSelection;
  text->get_character_extents = AtkCharacterExtents;
  text->get_offset_at_point = AtkOffsetAtPoint;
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

AtkStateSet* AccessibleStates(AtkObject* object) {
  AtkStateSet* states = accessible_parent_class->ref_state_set(object);
  if (gtk_accessible_get_widget(GTK_ACCESSIBLE(object)) != nullptr) {
    // A screen reader looks for multi-line text to read line by line; the user cannot change
    // the text.
    atk_state_set_add_state(states, ATK_STATE_MULTI_LINE);
    atk_state_set_remove_state(states, ATK_STATE_SINGLE_LINE);
    atk_state_set_remove_state(states, ATK_STATE_EDITABLE);
  }
  return states;
}

void AccessibleClassInit(gpointer klass, gpointer) {
  accessible_parent_class = ATK_OBJECT_CLASS(g_type_class_peek_parent(klass));
  ATK_OBJECT_CLASS(klass)->initialize = AccessibleInitialize;
  ATK_OBJECT_CLASS(klass)->ref_state_set = AccessibleStates;
}

/// The accessible's type, made on first use: it derives from whatever accessible the loaded
/// accessibility module gives a plain widget (so focus, states and position come from there)
/// and adds the text.
GType AccessibleType() {
  static GType type = 0;
  if (type != 0) return type;
  AtkObjectFactory* factory = atk_registry_get_factory(atk_get_default_registry(), GTK_TYPE_WIDGET);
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

/// Whether the bridge can carry one more piece: it copies the piece's text, and D-Bus copies it
/// again into a message that grows by doubling; with less room than a few pieces' worth it would
/// fail part-way, and libdbus crashes then.
bool RoomToAnnounce() noexcept {
  constexpr std::size_t kRoom = 8 * kMaxAnnouncedBytes + 1024 * 1024;
  void* room = g_try_malloc(kRoom);
  g_free(room);
  return room != nullptr;
}

/// The end of a piece that starts at `from` and ends at `to` at the latest: at most
/// kMaxAnnouncedBytes on, on a character boundary.
std::size_t PieceEnd(const MemoText& t, std::size_t from, std::size_t to) {
  if (to - from <= kMaxAnnouncedBytes) return to;
  std::size_t end = from + kMaxAnnouncedBytes;
  // Back to the start of the character that the limit cuts (continuation bytes are 10xxxxxx).
  while (end > from && (static_cast<unsigned char>(t.Data()[end]) & 0xC0) == 0x80) --end;
  return end;
}

}  // namespace

AtkObject* Get(GtkWidget* widget) {
  QlxMemoView* view = QLX_MEMO_VIEW(widget);
  if (AtkObject* existing = Existing(view)) return existing;
  AtkObject* accessible = ATK_OBJECT(g_object_new(AccessibleType(), nullptr));
  atk_object_initialize(accessible, widget);
  g_object_set_qdata_full(G_OBJECT(widget), AccessibleQuark(), accessible, g_object_unref);
  return accessible;
}

std::size_t TextInserted(QlxMemoView* view, std::size_t start, std::size_t count) noexcept {
  AtkObject* accessible = Existing(view);
  if (accessible == nullptr) return count;
  // Front to back, each piece where the one before it ended.
  const MemoText& t = vp::Text(view);
  std::size_t from = t.ByteOfChar(start);
  std::size_t to = t.ByteOfChar(start + count);
  std::size_t from_char = start;
  while (from < to && RoomToAnnounce()) {
    std::size_t end = PieceEnd(t, from, to);
    std::size_t end_char = t.CharOfByte(end);
    g_signal_emit_by_name(accessible, "text-changed::insert", gint(from_char),
                          gint(end_char - from_char));
    from = end;
    from_char = end_char;
  }
  return from_char - start;
}

void TextDeleted(QlxMemoView* view, std::size_t start, std::size_t count) noexcept {
  AtkObject* accessible = Existing(view);
  if (accessible == nullptr || count == 0) return;
  // Back to front: after each piece the rest of the range is still where it was.
  const MemoText& t = vp::Text(view);
  std::size_t from = t.ByteOfChar(start);
  std::size_t to = t.ByteOfChar(start + count);
  std::size_t to_char = start + count;
  while (to > from && RoomToAnnounce()) {
    std::size_t piece_start = from;
    if (to - from > kMaxAnnouncedBytes) {
      piece_start = to - kMaxAnnouncedBytes;
      while (piece_start < to &&
             (static_cast<unsigned char>(t.Data()[piece_start]) & 0xC0) == 0x80) {
        ++piece_start;
      }
    }
    std::size_t piece_start_char = t.CharOfByte(piece_start);
    g_signal_emit_by_name(accessible, "text-changed::delete", gint(piece_start_char),
                          gint(to_char - piece_start_char));
    to = piece_start;
    to_char = piece_start_char;
  }
}

void CaretMoved(QlxMemoView* view, std::size_t caret) noexcept {
  if (AtkObject* accessible = Existing(view)) {
    g_signal_emit_by_name(accessible, "text-caret-moved", gint(caret));
  }
}

void SelectionChanged(QlxMemoView* view) noexcept {
  if (AtkObject* accessible = Existing(view)) {
    g_signal_emit_by_name(accessible, "text-selection-changed");
  }
}

}  // namespace qlx::components::memo_accessible

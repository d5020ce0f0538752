#include "memo/memo_accessible.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "glib_support/guard.h"
#include "memo/memo_text.h"
#include "memo/text_units.h"
#include "text/utf8.h"

namespace qlx::memo::memo_accessible {
namespace {

// The most text one announcement of an insertion or a deletion carries. The bridge to the
// screen reader copies the text of every announced range at once, so announcing a whole listing
// in one piece would copy hundreds of megabytes in one allocation; in pieces of this size the
// reader still hears every range, and the copies stay small.
constexpr std::size_t kMaxAnnouncedBytes = 64 * 1024;

GQuark AccessibleQuark() {
  static GQuark quark = g_quark_from_static_string("qlx-memo-view-accessible");
  return quark;
}

GQuark SourceQuark() {
  static GQuark quark = g_quark_from_static_string("qlx-memo-view-accessible-source");
  return quark;
}

AtkObject* Existing(GtkWidget* widget) {
  return static_cast<AtkObject*>(g_object_get_qdata(G_OBJECT(widget), AccessibleQuark()));
}

AtkObjectClass* accessible_parent_class = nullptr;

/// What the accessible reads, while its widget lives.
Source* SourceOf(AtkObject* accessible) {
  if (gtk_accessible_get_widget(GTK_ACCESSIBLE(accessible)) == nullptr) return nullptr;
  return static_cast<Source*>(g_object_get_qdata(G_OBJECT(accessible), SourceQuark()));
}

Source* SourceOf(AtkText* text) { return SourceOf(ATK_OBJECT(text)); }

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

using text_units::Where;

/// Sentences are taken as lines, as the memo's lines are its only sentences.
text_units::Boundary BoundaryOf(AtkTextBoundary boundary) {
  switch (boundary) {
    case ATK_TEXT_BOUNDARY_CHAR:
      return text_units::Boundary::kChar;
    case ATK_TEXT_BOUNDARY_WORD_START:
      return text_units::Boundary::kWordStart;
    case ATK_TEXT_BOUNDARY_WORD_END:
      return text_units::Boundary::kWordEnd;
    case ATK_TEXT_BOUNDARY_LINE_START:
    case ATK_TEXT_BOUNDARY_SENTENCE_START:
      return text_units::Boundary::kLineStart;
    case ATK_TEXT_BOUNDARY_LINE_END:
    case ATK_TEXT_BOUNDARY_SENTENCE_END:
      return text_units::Boundary::kLineEnd;
  }
  return text_units::Boundary::kChar;
}

gchar* TextUnit(AtkText* text, Where where, gint offset, AtkTextBoundary boundary, gint* start_out,
                gint* end_out) {
  *start_out = *end_out = 0;
  Source* source = SourceOf(text);
  if (source == nullptr) return g_strdup("");
  gchar* result = nullptr;
  glib_support::RunGuarded([&] {
    const MemoText& t = source->Text();
    text_units::Span span = text_units::Unit(t, where, BoundaryOf(boundary), ByteOf(t, offset));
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
  Source* source = SourceOf(text);
  if (source == nullptr) return g_strdup("");
  gchar* result = nullptr;
  glib_support::RunGuarded([&] {
    const MemoText& t = source->Text();
    std::size_t count = t.CharCount();
    std::size_t from = std::min(std::size_t(std::max(start, 0)), count);
    std::size_t to = end < 0 ? count : std::clamp(std::size_t(end), from, count);
    result = CopyBytes(t, t.ByteOfChar(from), t.ByteOfChar(to));
  });
  return result != nullptr ? result : g_strdup("");
}

gint AtkCharacterCount(AtkText* text) {
  Source* source = SourceOf(text);
  return source != nullptr ? gint(source->Text().CharCount()) : 0;
}

gunichar AtkCharacterAt(AtkText* text, gint offset) {
  Source* source = SourceOf(text);
  if (source == nullptr) return 0;
  const MemoText& t = source->Text();
  if (offset < 0 || std::size_t(offset) >= t.CharCount()) return 0;
  return g_utf8_get_char(t.Data() + t.ByteOfChar(std::size_t(offset)));
}

gint AtkCaretOffset(AtkText* text) {
  Source* source = SourceOf(text);
  return source != nullptr ? gint(source->Text().CharOfByte(source->CaretByte())) : 0;
}

/// Moves the selection's ends, in characters, and scrolls the caret into view.
gboolean SetSelectionOf(Source& source, gint anchor, gint caret) {
  gboolean done = FALSE;
  glib_support::RunGuarded([&] {
    source.SetSelection(std::size_t(std::max(anchor, 0)), std::size_t(std::max(caret, 0)));
    done = TRUE;
  });
  return done;
}

gboolean AtkSetCaret(AtkText* text, gint offset) {
  Source* source = SourceOf(text);
  return source != nullptr ? SetSelectionOf(*source, offset, offset) : FALSE;
}

bool HasSelection(const Source& source) { return source.AnchorByte() != source.CaretByte(); }

gint AtkSelectionCount(AtkText* text) {
  Source* source = SourceOf(text);
  return source != nullptr && HasSelection(*source) ? 1 : 0;
}

gchar* AtkSelection(AtkText* text, gint number, gint* start_out, gint* end_out) {
  *start_out = *end_out = 0;
  Source* source = SourceOf(text);
  if (source == nullptr || number != 0 || !HasSelection(*source)) return nullptr;
  const MemoText& t = source->Text();
  std::size_t start = std::min(source->AnchorByte(), source->CaretByte());
  std::size_t end = std::max(source->AnchorByte(), source->CaretByte());
  *start_out = gint(t.CharOfByte(start));
  *end_out = gint(t.CharOfByte(end));
  gchar* result = nullptr;
  glib_support::RunGuarded([&] { result = CopyBytes(t, start, end); });
  return result;
}

// As in a text view: the memo has at most one selection. Adding one works only while there is
// none; setting or removing one only while there is one.
gboolean AtkAddSelection(AtkText* text, gint start, gint end) {
  Source* source = SourceOf(text);
  if (source == nullptr || HasSelection(*source)) return FALSE;
  return SetSelectionOf(*source, std::min(start, end), std::max(start, end));
}

gboolean AtkSetSelection(AtkText* text, gint number, gint start, gint end) {
  Source* source = SourceOf(text);
  if (source == nullptr || number != 0 || !HasSelection(*source)) return FALSE;
  return SetSelectionOf(*source, std::min(start, end), std::max(start, end));
}

gboolean AtkRemoveSelection(AtkText* text, gint number) {
  Source* source = SourceOf(text);
  if (source == nullptr || number != 0 || !HasSelection(*source)) return FALSE;
  gint caret = AtkCaretOffset(text);
  return SetSelectionOf(*source, caret, caret);
}

// --- Geometry ---------------------------------------------------------------------------------

/// Where the view's window is, in `coords`: on the screen, or within its top-level window.
bool Origin(AtkText* text, AtkCoordType coords, gint* x, gint* y) {
  GtkWidget* widget = gtk_accessible_get_widget(GTK_ACCESSIBLE(text));
  if (widget == nullptr) return false;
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
  Source* source = SourceOf(text);
  gint origin_x = 0;
  gint origin_y = 0;
  if (source == nullptr || !Origin(text, coords, &origin_x, &origin_y)) return;
  glib_support::RunGuarded([&] {
    GdkRectangle box = source->CharacterBox(ByteOf(source->Text(), offset));
    *x = origin_x + box.x;
    *y = origin_y + box.y;
    *width = box.width;
    *height = box.height;
  });
}

gint AtkOffsetAtPoint(AtkText* text, gint x, gint y, AtkCoordType coords) {
  Source* source = SourceOf(text);
  gint origin_x = 0;
  gint origin_y = 0;
  if (source == nullptr || !Origin(text, coords, &origin_x, &origin_y)) return -1;
  gint offset = -1;
  glib_support::RunGuarded([&] {
    // A point outside the view counts as the nearest point inside it, as in a text view.
    GtkAllocation allocation;
    gtk_widget_get_allocation(gtk_accessible_get_widget(GTK_ACCESSIBLE(text)), &allocation);
    gint inside_x = std::clamp(x - origin_x, 0, std::max(allocation.width - 1, 0));
    gint inside_y = std::clamp(y - origin_y, 0, std::max(allocation.height - 1, 0));
    offset = gint(source->Text().CharOfByte(source->ByteAtPoint(inside_x, inside_y)));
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

/// The text of an accessible that Get made; only its living widget announces changes.
const MemoText& TextOf(AtkObject* accessible) {
  return static_cast<Source*>(g_object_get_qdata(G_OBJECT(accessible), SourceQuark()))->Text();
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
  // Back to the start of the character that the limit cuts.
  while (end > from && text::IsContinuationByte(static_cast<unsigned char>(t.Data()[end]))) --end;
  return end;
}

}  // namespace

AtkObject* Get(GtkWidget* widget, Source& source) {
  if (AtkObject* existing = Existing(widget)) return existing;
  AtkObject* accessible = ATK_OBJECT(g_object_new(AccessibleType(), nullptr));
  g_object_set_qdata(G_OBJECT(accessible), SourceQuark(), &source);
  atk_object_initialize(accessible, widget);
  g_object_set_qdata_full(G_OBJECT(widget), AccessibleQuark(), accessible, g_object_unref);
  return accessible;
}

std::size_t TextInserted(GtkWidget* widget, std::size_t start, std::size_t count) noexcept {
  AtkObject* accessible = Existing(widget);
  if (accessible == nullptr) return count;
  // Front to back, each piece where the one before it ended.
  const MemoText& t = TextOf(accessible);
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

void TextDeleted(GtkWidget* widget, std::size_t start, std::size_t count) noexcept {
  AtkObject* accessible = Existing(widget);
  if (accessible == nullptr || count == 0) return;
  // Back to front: after each piece the rest of the range is still where it was.
  const MemoText& t = TextOf(accessible);
  std::size_t from = t.ByteOfChar(start);
  std::size_t to = t.ByteOfChar(start + count);
  std::size_t to_char = start + count;
  while (to > from && RoomToAnnounce()) {
    std::size_t piece_start = from;
    if (to - from > kMaxAnnouncedBytes) {
      piece_start = to - kMaxAnnouncedBytes;
      while (piece_start < to &&
             text::IsContinuationByte(static_cast<unsigned char>(t.Data()[piece_start]))) {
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

void CaretMoved(GtkWidget* widget, std::size_t caret) noexcept {
  if (AtkObject* accessible = Existing(widget)) {
    g_signal_emit_by_name(accessible, "text-caret-moved", gint(caret));
  }
}

void SelectionChanged(GtkWidget* widget) noexcept {
  if (AtkObject* accessible = Existing(widget)) {
    g_signal_emit_by_name(accessible, "text-selection-changed");
  }
}

}  // namespace qlx::memo::memo_accessible

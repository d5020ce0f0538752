#include "components/memo_accessible.h"

#include <algorithm>
#include <string_view>
#include <tuple>

#include "components/memo_text.h"
#include "components/memo_view_private.h"
#include "components/signals.h"

namespace qlx::components::memo_accessible {
namespace {

namespace vp = memo_view_private;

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

gchar* CopyBytes(const MemoText& t, std::size_t start, std::size_t end) {
  return g_strndup(t.Data() + start, end - start);
}

gchar* AtkGetText(AtkText* text, gint start, gint end) {
  QlxMemoView* view = ViewOf(text);
  if (view == nullptr) return g_strdup("");
  const MemoText& t = vp::Text(view);
  std::size_t count = t.CharCount();
  std::size_t from = std::min(std::size_t(std::max(start, 0)), count);
  std::size_t to = end < 0 ? count : std::clamp(std::size_t(end), from, count);
  return CopyBytes(t, t.ByteOfChar(from), t.ByteOfChar(to));
}

gint AtkCharacterCount(AtkText* text) {
  QlxMemoView* view = ViewOf(text);
  return view != nullptr ? gint(vp::Text(view).CharCount()) : 0;
}

gint AtkCaretOffset(AtkText* text) {
  QlxMemoView* view = ViewOf(text);
  return view != nullptr ? gint(vp::Text(view).CharOfByte(vp::CaretByte(view))) : 0;
}

gunichar AtkCharacterAt(AtkText* text, gint offset) {
  QlxMemoView* view = ViewOf(text);
  if (view == nullptr) return 0;
  const MemoText& t = vp::Text(view);
  if (offset < 0 || std::size_t(offset) >= t.CharCount()) return 0;
  return g_utf8_get_char(t.Data() + t.ByteOfChar(std::size_t(offset)));
}

/// The text unit around `offset`, as a text view's accessible reports it. Lines: with a
/// line-start boundary a line runs from its start up to and with its line feed; with a line-end
/// boundary from the previous line feed up to its own end. Words are reported by the same rules
/// as words around a double click; a sentence is taken as the line.
gchar* AtkTextAt(AtkText* text, gint offset, AtkTextBoundary boundary, gint* start_out,
                 gint* end_out) {
  *start_out = *end_out = 0;
  QlxMemoView* view = ViewOf(text);
  if (view == nullptr) return g_strdup("");
  gchar* result = nullptr;
  RunGuarded([&] {
    const MemoText& t = vp::Text(view);
    std::size_t count = t.CharCount();
    std::size_t at = t.ByteOfChar(std::min(std::size_t(std::max(offset, 0)), count));
    std::size_t line = t.LineOfByte(at);
    std::size_t start = at;
    std::size_t end = at;
    switch (boundary) {
      case ATK_TEXT_BOUNDARY_CHAR:
        end = t.NextCharByte(at);
        break;
      case ATK_TEXT_BOUNDARY_WORD_START:
      case ATK_TEXT_BOUNDARY_WORD_END:
        std::tie(start, end) = t.WordAround(at);
        break;
      case ATK_TEXT_BOUNDARY_LINE_END:
        start = line > 0 ? t.LineEndByte(line - 1) : 0;
        end = t.LineEndByte(line);
        break;
      default:  // line start, sentences
        start = t.LineStartByte(line);
        end = t.NextLineStartByte(line);
        break;
    }
    *start_out = gint(t.CharOfByte(start));
    *end_out = gint(t.CharOfByte(end));
    result = CopyBytes(t, start, end);
  });
  return result != nullptr ? result : g_strdup("");
}

gint AtkSelectionCount(AtkText* text) {
  QlxMemoView* view = ViewOf(text);
  return view != nullptr && vp::AnchorByte(view) != vp::CaretByte(view) ? 1 : 0;
}

gchar* AtkSelection(AtkText* text, gint number, gint* start_out, gint* end_out) {
  *start_out = *end_out = 0;
  QlxMemoView* view = ViewOf(text);
  if (view == nullptr || number != 0) return nullptr;
  std::size_t anchor = vp::AnchorByte(view);
  std::size_t caret = vp::CaretByte(view);
  if (anchor == caret) return nullptr;
  const MemoText& t = vp::Text(view);
  std::size_t start = std::min(anchor, caret);
  std::size_t end = std::max(anchor, caret);
  *start_out = gint(t.CharOfByte(start));
  *end_out = gint(t.CharOfByte(end));
  return CopyBytes(t, start, end);
}

gboolean AtkSetSelection(AtkText* text, gint number, gint start, gint end) {
  QlxMemoView* view = ViewOf(text);
  if (view == nullptr || number != 0) return FALSE;
  gboolean done = FALSE;
  RunGuarded([&] {
    memo_view::SetSelection(view, {std::size_t(std::max(start, 0)), std::size_t(std::max(end, 0))},
                            true);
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
  std::size_t caret = vp::Text(view).CharOfByte(vp::CaretByte(view));
  memo_view::SetSelection(view, {caret, caret}, false);
  return TRUE;
}

gboolean AtkSetCaret(AtkText* text, gint offset) {
  QlxMemoView* view = ViewOf(text);
  if (view == nullptr) return FALSE;
  std::size_t at = std::size_t(std::max(offset, 0));
  memo_view::SetSelection(view, {at, at}, true);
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

}  // namespace

AtkObject* Get(GtkWidget* widget) {
  QlxMemoView* view = QLX_MEMO_VIEW(widget);
  if (AtkObject* existing = Existing(view)) return existing;
  AtkObject* accessible = ATK_OBJECT(g_object_new(AccessibleType(), nullptr));
  atk_object_initialize(accessible, widget);
  g_object_set_qdata_full(G_OBJECT(widget), AccessibleQuark(), accessible, g_object_unref);
  return accessible;
}

void TextInserted(QlxMemoView* view, std::size_t start, std::size_t count) noexcept {
  if (AtkObject* accessible = Existing(view)) {
    g_signal_emit_by_name(accessible, "text-changed::insert", gint(start), gint(count));
  }
}

void TextDeleted(QlxMemoView* view, std::size_t start, std::size_t count) noexcept {
  if (AtkObject* accessible = Existing(view)) {
    g_signal_emit_by_name(accessible, "text-changed::delete", gint(start), gint(count));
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

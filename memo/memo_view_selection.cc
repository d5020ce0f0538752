// The memo view's selection: moving it, telling the screen reader, and serving it as PRIMARY.
#include <algorithm>
#include <string_view>

#include "glib_support/guard.h"
#include "memo/clipboard.h"
#include "memo/memo_accessible.h"
#include "memo/memo_view.h"
#include "memo/memo_view_private.h"

namespace qlx::memo::memo_view_private {
namespace {

// MoveSelection stores the new offsets, then SelectionMoved repaints and lets UpdatePrimary claim
// or release PRIMARY. While the view owns it, PrimaryGet serves the bytes selected at the time of
// the request, and PrimaryClear collapses the selection onto the caret when ownership is lost.
// UpdatePrimary sets reclaiming_primary around its own clipboard calls so that PrimaryClear
// ignores them.
void PrimaryGet(GtkClipboard*, GtkSelectionData* data, guint, gpointer owner) {
  const QlxMemoViewState& s = *QLX_MEMO_VIEW(owner)->state;
  clipboard::Serve(data, std::string_view(s.text.Data() + s.SelectionStart(),
                                          s.SelectionEnd() - s.SelectionStart()));
}

void PrimaryClear(GtkClipboard*, gpointer owner) {
  glib_support::RunGuarded([&] {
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

}  // namespace

void UpdatePrimary(QlxMemoView* view) {
  QlxMemoViewState& s = *view->state;
  GtkWidget* widget = GTK_WIDGET(view);
  if (!gtk_widget_has_screen(widget)) return;
  GtkClipboard* primary = gtk_widget_get_clipboard(widget, GDK_SELECTION_PRIMARY);
  if (s.anchor != s.caret) {
    // PrimaryGet reads the live selection, so extending it needs no new claim.
    if (s.owns_primary && gtk_clipboard_get_owner(primary) == G_OBJECT(view)) return;
    // The text is served when someone asks, from whatever is selected then.
    int count = 0;
    GtkTargetEntry* targets = clipboard::TextTargets(/*storable=*/false, &count);
    s.reclaiming_primary = true;
    // A refused claim leaves owns_primary false, so the next selection change tries again.
    s.owns_primary = gtk_clipboard_set_with_owner(primary, targets, guint(count), PrimaryGet,
                                                  PrimaryClear, G_OBJECT(view)) != FALSE;
    s.reclaiming_primary = false;
    gtk_target_table_free(targets, count);
  } else if (s.owns_primary) {
    s.owns_primary = false;
    // Clearing without this check could wipe a selection that another owner has since put there.
    if (gtk_clipboard_get_owner(primary) == G_OBJECT(view)) {
      s.reclaiming_primary = true;
      gtk_clipboard_clear(primary);
      s.reclaiming_primary = false;
    }
  }
}

// Reads the view's state, so it must run before that is released.
void DisownPrimary(QlxMemoView* view) {
  QlxMemoViewState& s = *view->state;
  if (s.owns_primary && gtk_widget_has_screen(GTK_WIDGET(view))) {
    GtkClipboard* primary = gtk_widget_get_clipboard(GTK_WIDGET(view), GDK_SELECTION_PRIMARY);
    if (gtk_clipboard_get_owner(primary) == G_OBJECT(view)) gtk_clipboard_clear(primary);
    s.owns_primary = false;
  }
}

void SelectionMoved(QlxMemoView* view, std::size_t old_caret, bool had_selection) {
  QlxMemoViewState& s = *view->state;
  gtk_widget_queue_draw(GTK_WIDGET(view));
  RestartBlink(view);
  UpdatePrimary(view);
  // The accessible gets a character offset: after a two-byte first character, byte 2 is reported
  // as 1.
  if (old_caret != s.caret)
    memo_accessible::CaretMoved(GTK_WIDGET(view), s.text.CharOfByte(s.caret));
  // had_selection covers a selection that has just become empty; moving a bare caret reports no
  // selection change.
  if (had_selection || s.anchor != s.caret) memo_accessible::SelectionChanged(GTK_WIDGET(view));
}

void MoveSelection(QlxMemoView* view, std::size_t anchor, std::size_t caret, bool scroll) {
  QlxMemoViewState& s = *view->state;
  std::size_t old_caret = s.caret;
  bool had_selection = s.anchor != s.caret;
  // Only the length is checked, so callers must pass character boundaries. In a 10-byte text,
  // offsets 4 and 25 become 4 and 10.
  s.anchor = std::min(anchor, s.text.Bytes());
  s.caret = std::min(caret, s.text.Bytes());
  if (scroll) ScrollToCaret(view);
  SelectionMoved(view, old_caret, had_selection);
}

}  // namespace qlx::memo::memo_view_private

// The accessible of a QlxMemoView: a text object a screen reader reads like a read-only text
// view's. The view tells it of changes through these functions; it reads the view through
// components/memo_view_private.h.
#ifndef QLX_COMPONENTS_MEMO_ACCESSIBLE_H_
#define QLX_COMPONENTS_MEMO_ACCESSIBLE_H_

#include <gtk/gtk.h>

#include <cstddef>

#include "components/memo_view.h"

namespace qlx::components::memo_accessible {

/// The view's accessible, made on the first request (the widget class's get_accessible).
AtkObject* Get(GtkWidget* widget);

/// Tell the accessible, if one was ever asked for, of changes. Offsets in characters.
/// Insertions and deletions are told in pieces of bounded size, deletions while the text is still
/// there. A piece is told only while there is memory for the bridge to carry it (the bridge and
/// D-Bus end the program when memory runs out under them). @return how many of the `count`
/// inserted characters, from `start` on, were told; the rest is for a later call.
std::size_t TextInserted(QlxMemoView* view, std::size_t start, std::size_t count) noexcept;
void TextDeleted(QlxMemoView* view, std::size_t start, std::size_t count) noexcept;
void CaretMoved(QlxMemoView* view, std::size_t caret) noexcept;
void SelectionChanged(QlxMemoView* view) noexcept;

}  // namespace qlx::components::memo_accessible

#endif  // QLX_COMPONENTS_MEMO_ACCESSIBLE_H_

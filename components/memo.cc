#include "components/memo.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <stdexcept>

#include "memo/memo_view.h"

namespace qlx::components {
namespace {

namespace memo_view = memo::memo_view;

// The form description names the view by its type: the type must exist before any form is
// built, and GtkBuilder cannot find it by name alone. (g_type_ensure, because the type function
// is declared const and a bare call could be dropped.)
[[maybe_unused]] const bool kMemoViewRegistered = (g_type_ensure(qlx_memo_view_get_type()), true);

}  // namespace

TMemo::TMemo(TForm& owner, std::string_view name) : TControl(owner, name), view_(nullptr) {
  GtkWidget* scroller = Handle();
  GtkWidget* child =
      GTK_IS_SCROLLED_WINDOW(scroller) ? gtk_bin_get_child(GTK_BIN(scroller)) : nullptr;
  if (child == nullptr || !QLX_IS_MEMO_VIEW(child)) {
    throw std::runtime_error("the memo \"" + Name() + "\" is no memo view in a scrolled window");
  }
  view_ = QLX_MEMO_VIEW(child);
}

void TMemo::Clear() { memo_view::Clear(view_); }

void TMemo::Append(std::string_view line) { memo_view::AppendLine(view_, line); }

void TMemo::Flush() noexcept { memo_view::Flush(view_); }

std::string TMemo::Text() { return memo_view::Text(view_); }

std::string_view TMemo::TextBytes() const noexcept { return memo_view::TextBytes(view_); }

std::string TMemo::SelectedText() { return memo_view::SelectedText(view_); }

void TMemo::SelectAll() { memo_view::SelectAll(view_); }

void TMemo::CopyToClipboard() {
  // The clipboard shares the memo's text rather than copying it, and keeps it when the memo is
  // emptied or filled again (as Quit and List do); it is handed to a clipboard manager when
  // the event loop ends. The offer ends as soon as another program takes the clipboard, so
  // ending never waits for a manager on text that is no longer ours. With nothing selected the
  // clipboard keeps its content.
  memo_view::CopySelection(view_, GDK_SELECTION_CLIPBOARD);
}

int TMemo::SelectionStart() {
  memo_view::Selection selection = memo_view::GetSelection(view_);
  return static_cast<int>(std::min(selection.anchor, selection.caret));
}

int TMemo::SelectionLength() {
  memo_view::Selection selection = memo_view::GetSelection(view_);
  return static_cast<int>(std::max(selection.anchor, selection.caret) -
                          std::min(selection.anchor, selection.caret));
}

void TMemo::SetSelectionLength(int length) {
  std::size_t start = static_cast<std::size_t>(SelectionStart());
  // The caret stays at the selection's start.
  memo_view::SetSelection(view_, {start + static_cast<std::size_t>(std::max(length, 0)), start},
                          true);
}

void TMemo::CaretToEnd() {
  std::size_t end = memo_view::CharCount(view_);
  memo_view::SetSelection(view_, {end, end}, true);
}

void TMemo::CaretToStart() { memo_view::SetSelection(view_, {0, 0}, true); }

}  // namespace qlx::components

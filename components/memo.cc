#include "components/memo.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <stdexcept>

#include "components/glib_ptr.h"
#include "components/signals.h"

namespace qlx::components {

TMemo::TMemo(TForm& owner, std::string_view name) : TControl(owner, name), view_(nullptr) {
  GtkWidget* scroller = Handle();
  GtkWidget* child =
      GTK_IS_SCROLLED_WINDOW(scroller) ? gtk_bin_get_child(GTK_BIN(scroller)) : nullptr;
  if (child == nullptr || !GTK_IS_TEXT_VIEW(child)) {
    throw std::runtime_error("the memo \"" + Name() + "\" is no text view in a scrolled window");
  }
  view_ = GTK_TEXT_VIEW(child);
  // Pending lines reach the screen before the view paints.
  ConnectSignal(view_, "expose-event", [this](std::span<const GValue>) {
    Flush();
    return false;
  });
}

GtkTextBuffer* TMemo::Buffer() const { return gtk_text_view_get_buffer(view_); }

void TMemo::Clear() {
  pending_.clear();
  gtk_text_buffer_set_text(Buffer(), "", 0);
}

void TMemo::Append(std::string_view line) {
  // The first pending line asks for a repaint, and the paint hands the lines over: whatever the
  // caller does next, the lines show up once the event loop runs.
  if (pending_.empty()) gtk_widget_queue_draw(GTK_WIDGET(view_));
  if (g_utf8_validate(line.data(), static_cast<gssize>(line.size()), nullptr)) {
    pending_.append(line);
  } else {
    GCharPtr repaired(g_utf8_make_valid(line.data(), static_cast<gssize>(line.size())));
    pending_.append(repaired.get());
  }
  pending_.push_back('\n');
  if (pending_.size() >= kChunkBytes) Flush();
}

void TMemo::Flush() noexcept {
  if (pending_.empty()) return;
  GtkTextIter end;
  gtk_text_buffer_get_end_iter(Buffer(), &end);
  gtk_text_buffer_insert(Buffer(), &end, pending_.data(), static_cast<gint>(pending_.size()));
  pending_.clear();
}

std::string TMemo::Text() {
  Flush();
  GtkTextIter start;
  GtkTextIter end;
  gtk_text_buffer_get_bounds(Buffer(), &start, &end);
  GCharPtr text(gtk_text_buffer_get_text(Buffer(), &start, &end, TRUE));
  return text.get();
}

std::string TMemo::SelectedText() {
  Flush();
  GtkTextIter start;
  GtkTextIter end;
  if (!gtk_text_buffer_get_selection_bounds(Buffer(), &start, &end)) return "";
  GCharPtr text(gtk_text_buffer_get_text(Buffer(), &start, &end, TRUE));
  return text.get();
}

void TMemo::SelectAll() {
  Flush();
  GtkTextIter start;
  GtkTextIter end;
  gtk_text_buffer_get_bounds(Buffer(), &start, &end);
  gtk_text_buffer_select_range(Buffer(), &start, &end);
}

void TMemo::CopyToClipboard() {
  Flush();
  GtkTextIter start;
  GtkTextIter end;
  // Setting an empty text would clear the clipboard; with nothing selected it keeps its content.
  if (!gtk_text_buffer_get_selection_bounds(Buffer(), &start, &end)) return;
  // Straight from the buffer to the clipboard: a million-line listing is copied once here and
  // once more by the clipboard, which keeps its own copy (the memo may be emptied while the
  // clipboard still serves the text, as Quit does).
  GCharPtr text(gtk_text_buffer_get_text(Buffer(), &start, &end, TRUE));
  GtkClipboard* clipboard = gtk_widget_get_clipboard(GTK_WIDGET(view_), GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_set_text(clipboard, text.get(), -1);
  // Offered to a clipboard manager when the event loop ends. GTK forgets the offer as soon as
  // another program takes the clipboard, so ending never waits for a manager on text that is no
  // longer ours.
  gtk_clipboard_set_can_store(clipboard, nullptr, 0);
}

int TMemo::SelectionStart() {
  Flush();
  GtkTextIter start;
  GtkTextIter end;
  gtk_text_buffer_get_selection_bounds(Buffer(), &start, &end);
  return gtk_text_iter_get_offset(&start);
}

int TMemo::SelectionLength() {
  Flush();
  GtkTextIter start;
  GtkTextIter end;
  gtk_text_buffer_get_selection_bounds(Buffer(), &start, &end);
  return gtk_text_iter_get_offset(&end) - gtk_text_iter_get_offset(&start);
}

void TMemo::SetSelectionLength(int length) {
  int start_offset = SelectionStart();
  GtkTextIter start;
  GtkTextIter end;
  gtk_text_buffer_get_iter_at_offset(Buffer(), &start, start_offset);
  gtk_text_buffer_get_iter_at_offset(Buffer(), &end, start_offset + std::max(length, 0));
  // The caret (the insert mark) stays at the selection's start.
  gtk_text_buffer_select_range(Buffer(), &start, &end);
  ScrollToCaret();
}

void TMemo::CaretToEnd() {
  Flush();
  GtkTextIter end;
  gtk_text_buffer_get_end_iter(Buffer(), &end);
  gtk_text_buffer_place_cursor(Buffer(), &end);
  ScrollToCaret();
}

void TMemo::CaretToStart() {
  Flush();
  GtkTextIter start;
  gtk_text_buffer_get_start_iter(Buffer(), &start);
  gtk_text_buffer_place_cursor(Buffer(), &start);
  ScrollToCaret();
}

void TMemo::ScrollToCaret() {
  gtk_text_view_scroll_mark_onscreen(view_, gtk_text_buffer_get_insert(Buffer()));
}

}  // namespace qlx::components

// The memo view's context menu: the toolkit's stock Copy and Select All with their
// accelerators, and Save Listing…, from a right click, the Menu key or Shift+F10.
#include <algorithm>
#include <span>

#include "glib_support/guard.h"
#include "glib_support/signals.h"
#include "memo/memo_view.h"
#include "memo/memo_view_private.h"

namespace qlx::memo::memo_view_private {
namespace {

void PopupDetach(GtkWidget* view, GtkMenu*) {
  if (QLX_MEMO_VIEW(view)->state != nullptr) QLX_MEMO_VIEW(view)->state->popup = nullptr;
}

/// Keyboard popups open at the caret when it is on screen, else at the view's top left corner.
void PositionAtCaret(GtkMenu* menu, gint* x, gint* y, gboolean* push_in, gpointer data) {
  QlxMemoView* view = QLX_MEMO_VIEW(data);
  GtkWidget* widget = GTK_WIDGET(view);
  QlxMemoViewState& s = *view->state;
  gdk_window_get_origin(gtk_widget_get_window(widget), x, y);
  GtkAllocation allocation;
  gtk_widget_get_allocation(widget, &allocation);
  GdkRectangle caret = CaretRectangle(view);
  int cx = caret.x - int(ValueOf(s.hadjustment.get()));
  int cy = caret.y - int(ValueOf(s.vadjustment.get())) + caret.height;
  *x += std::clamp(cx, 0, std::max(allocation.width - 1, 0));
  *y += std::clamp(cy, 0, std::max(allocation.height - 1, 0));
  *push_in = TRUE;
  (void)menu;
}

}  // namespace

/// The context menu of a read-only text: the toolkit's Copy (only with a selection) and Select
/// All (only with text), with their accelerators, and Save Listing… (only with text), which asks
/// the view's owner through the "save-listing" signal.
void PopupMenu(QlxMemoView* view, const GdkEventButton* event) {
  QlxMemoViewState& s = *view->state;
  GtkWidget* widget = GTK_WIDGET(view);
  if (s.popup != nullptr) gtk_widget_destroy(s.popup);
  GtkWidget* menu = gtk_menu_new();
  GtkAccelGroup* accelerators = gtk_accel_group_new();
  gtk_menu_set_accel_group(GTK_MENU(menu), accelerators);
  GtkWidget* copy = gtk_image_menu_item_new_from_stock(GTK_STOCK_COPY, accelerators);
  GtkWidget* select_all = gtk_image_menu_item_new_from_stock(GTK_STOCK_SELECT_ALL, accelerators);
  // The menu lets go of its accelerator group before its items, whose labels still watch the
  // group while they are destroyed: the group must outlive them, so the menu's own data holds
  // it until the menu is finalized.
  g_object_set_data_full(G_OBJECT(menu), "qlx-accelerators", accelerators, g_object_unref);
  // No accelerator: the window's key presses have no handler that could run it.
  GtkWidget* save = gtk_image_menu_item_new_with_mnemonic("_Save Listing\u2026");
  gtk_image_menu_item_set_image(GTK_IMAGE_MENU_ITEM(save),
                                gtk_image_new_from_stock(GTK_STOCK_SAVE_AS, GTK_ICON_SIZE_MENU));
  gtk_widget_set_sensitive(copy, s.anchor != s.caret);
  gtk_widget_set_sensitive(select_all, s.text.Bytes() != 0);
  gtk_widget_set_sensitive(save, s.text.Bytes() != 0);
  glib_support::ConnectSignal(copy, "activate", [view](std::span<const GValue>) {
    memo_view::CopySelection(view, GDK_SELECTION_CLIPBOARD);
    return false;
  });
  glib_support::ConnectSignal(select_all, "activate", [view](std::span<const GValue>) {
    memo_view::SelectAll(view);
    return false;
  });
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), copy);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
  glib_support::ConnectSignal(save, "activate", [view](std::span<const GValue>) {
    g_signal_emit_by_name(view, "save-listing");
    return false;
  });
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), select_all);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), save);
  gtk_widget_show_all(menu);
  gtk_menu_attach_to_widget(GTK_MENU(menu), widget, PopupDetach);
  s.popup = menu;
  if (event != nullptr) {
    gtk_menu_popup(GTK_MENU(menu), nullptr, nullptr, nullptr, nullptr, event->button, event->time);
  } else {
    gtk_menu_popup(GTK_MENU(menu), nullptr, nullptr, PositionAtCaret, view, 0,
                   gtk_get_current_event_time());
    gtk_menu_shell_select_first(GTK_MENU_SHELL(menu), FALSE);
  }
}

gboolean PopupMenuKey(GtkWidget* widget) {
  glib_support::RunGuarded([&] { PopupMenu(QLX_MEMO_VIEW(widget), nullptr); });
  return TRUE;
}

}  // namespace qlx::memo::memo_view_private

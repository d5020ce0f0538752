/*
 * Ties a text entry to a button that runs the select-folder dialog and puts the chosen folder into
 * the entry. A click calls ExecuteDialog, which has FolderDialogPlan turn the field's path into a
 * starting point, runs the dialog and writes the answer through SetDirectory. The entry can show
 * only text, so the file name's own bytes stay in dialog_choice_ until the "changed" handler drops
 * them.
 */
#include "components/directory_edit.h"

#include <gtk/gtk.h>

#include <stdexcept>

#include "components/dialogs.h"
#include "glib_support/signals.h"

namespace qlx::components {

TDirectoryEdit::TDirectoryEdit(TForm& owner, std::string_view name)
    : TControl(owner, name), button_(nullptr) {
  if (!GTK_IS_ENTRY(Handle())) {
    throw std::runtime_error("the form description's \"" + Name() + "\" is no entry");
  }
  GObject* button = owner.FindObject(Name() + "Button");
  if (!GTK_IS_BUTTON(button)) {
    throw std::runtime_error("the form description's \"" + Name() + "Button\" is no button");
  }
  button_ = GTK_WIDGET(button);
  GtkWidget* image = gtk_bin_get_child(GTK_BIN(button_));
  if (image != nullptr && GTK_IS_IMAGE(image) &&
      gtk_image_get_storage_type(GTK_IMAGE(image)) == GTK_IMAGE_STOCK) {
    GtkIconSize size = GTK_ICON_SIZE_INVALID;
    gtk_image_get_stock(GTK_IMAGE(image), nullptr, &size);
    gint width = 0;
    gint height = 0;
    // Stays 0 when the size cannot be looked up, which makes LayoutScaled leave the image as it
    // is.
    if (gtk_icon_size_lookup(size, &width, &height)) designed_icon_width_ = width;
  }
  glib_support::ConnectSignal(button_, "clicked", [this](std::span<const GValue>) {
    ExecuteDialog();
    return false;
  });
  // Whatever changes the text (typing, pasting, a program) ends what the dialog's choice says:
  // typing a name back letter by letter gives a typed text, not the dialog's file name.
  glib_support::ConnectSignal(Handle(), "changed", [this](std::span<const GValue>) {
    if (!setting_dialog_choice_) dialog_choice_.reset();
    return false;
  });
}

void TDirectoryEdit::LayoutScaled(double scale) {
  if (designed_icon_width_ <= 0) return;
  GtkImage* image = GTK_IMAGE(gtk_bin_get_child(GTK_BIN(button_)));
  GtkIconSize chosen = GTK_ICON_SIZE_MENU;
  int chosen_width = 0;
  for (GtkIconSize size : {GTK_ICON_SIZE_MENU, GTK_ICON_SIZE_SMALL_TOOLBAR, GTK_ICON_SIZE_BUTTON,
                           GTK_ICON_SIZE_LARGE_TOOLBAR, GTK_ICON_SIZE_DND, GTK_ICON_SIZE_DIALOG}) {
    gint width = 0;
    gint height = 0;
    if (!gtk_icon_size_lookup(size, &width, &height)) continue;
    // Takes the widest size within the limit: with a designed width of 16 at scale 1.5 the limit
    // is 24, so of widths 16, 20, 24 and 32 it picks 24. If none fits, the menu size set above
    // stays.
    if (width <= designed_icon_width_ * scale && width > chosen_width) {
      chosen = size;
      chosen_width = width;
    }
  }
  gchar* stock = nullptr;
  gtk_image_get_stock(image, &stock, nullptr);
  const std::string stock_id = stock != nullptr ? stock : "";
  gtk_image_set_from_stock(image, stock_id.c_str(), chosen);
}

std::optional<std::string> TDirectoryEdit::DialogFileName() const {
  // The shown text can be a lossy form of the name, so callers get the bytes, and only while the
  // entry still matches.
  if (!dialog_choice_ || dialog_choice_->text != Directory()) return std::nullopt;
  return dialog_choice_->file_name;
}

std::string TDirectoryEdit::Directory() const { return gtk_entry_get_text(GTK_ENTRY(Handle())); }

void TDirectoryEdit::SetDirectory(std::string_view directory) {
  if (directory == Directory()) return;
  std::string text(directory);
  gtk_entry_set_text(GTK_ENTRY(Handle()), text.c_str());
}

void TDirectoryEdit::ExecuteDialog() {
  const std::string path = folder_rules_.path_of ? folder_rules_.path_of(*this) : Directory();
  FolderDialogStart start = FolderDialogPlan(path, folder_rules_);
  GtkWidget* toplevel = gtk_widget_get_toplevel(Handle());
  GtkWindow* parent = gtk_widget_is_toplevel(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
  std::optional<ChosenFolder> chosen =
      RunFolderDialog(parent, dialog_title_, start.folder, start.preselect);
  if (!chosen) return;
  // gtk_entry_set_text emits "changed" before it returns; the flag tells the handler that this
  // change is the dialog's own.
  setting_dialog_choice_ = true;
  SetDirectory(chosen->text);
  setting_dialog_choice_ = false;
  dialog_choice_ = std::move(chosen);
}

FolderDialogStart TDirectoryEdit::FolderDialogPlan(std::string_view path,
                                                   const FolderRules& rules) {
  FolderDialogStart start;
  // The path is tried untrimmed first, so that an existing folder whose name ends in a blank can
  // still be found.
  if (std::optional<std::string> folder =
          rules.existing_folder ? rules.existing_folder(path) : std::nullopt) {
    start.folder = std::move(*folder);
    return start;
  }
  if (path.empty()) return start;
  // Without the cast, UTF-8 bytes above 0x7F would be negative where char is signed, and would
  // count as blanks.
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  // Blanks around a name are a slip of the keyboard here, though the folder text keeps them.
  while (!path.empty() && blank(path.front())) path.remove_prefix(1);
  while (!path.empty() && blank(path.back())) path.remove_suffix(1);
  if (std::optional<std::string> absolute =
          rules.absolute_path ? rules.absolute_path(path) : std::nullopt) {
    start.preselect = std::move(*absolute);
  }
  return start;
}

}  // namespace qlx::components

#include "components/directory_edit.h"

#include <gtk/gtk.h>

#include <stdexcept>

#include "components/dialogs.h"
#include "components/signals.h"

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
  ConnectSignal(button_, "clicked", [this](std::span<const GValue>) {
    ExecuteDialog();
    return false;
  });
}

std::string TDirectoryEdit::Directory() const { return gtk_entry_get_text(GTK_ENTRY(Handle())); }

void TDirectoryEdit::SetDirectory(std::string_view directory) {
  if (directory == Directory()) return;
  std::string text(directory);
  gtk_entry_set_text(GTK_ENTRY(Handle()), text.c_str());
}

void TDirectoryEdit::ExecuteDialog() {
  FolderDialogStart start = FolderDialogPlan(Directory(), folder_rules_);
  GtkWidget* toplevel = gtk_widget_get_toplevel(Handle());
  GtkWindow* parent = gtk_widget_is_toplevel(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
  std::optional<std::string> chosen =
      RunFolderDialog(parent, dialog_title_, start.folder, start.preselect);
  if (chosen) SetDirectory(*chosen);
}

FolderDialogStart TDirectoryEdit::FolderDialogPlan(std::string_view text,
                                                   const FolderRules& rules) {
  FolderDialogStart start;
  if (std::optional<std::string> folder =
          rules.existing_folder ? rules.existing_folder(text) : std::nullopt) {
    start.folder = std::move(*folder);
    return start;
  }
  if (text.empty()) return start;
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  // Blanks around a name are a slip of the keyboard here, though the folder text keeps them.
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  if (std::optional<std::string> path =
          rules.absolute_path ? rules.absolute_path(text) : std::nullopt) {
    start.preselect = std::move(*path);
  }
  return start;
}

}  // namespace qlx::components

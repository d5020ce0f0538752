#include "components/dialogs.h"

#include <string>

#include "components/density.h"
#include "components/message_box.h"
#include "components/valid_utf8.h"
#include "glib_support/glib_ptr.h"
#include "glib_support/gtk_ptr.h"
#include "glib_support/signals.h"

namespace qlx::components {
namespace {

// GTK reloads the file chooser settings that every GTK 2 program shares when a dialog appears,
// show-hidden among them: this turns hidden folders off again once the dialog is up. Unless the
// user switches them on or off in there, the saved choice is put back when the guard ends,
// before the dialog is destroyed and saves its settings, so other programs' dialogs keep it.
class HiddenFoldersOff {
 public:
  explicit HiddenFoldersOff(GtkFileChooser* chooser)
      : chooser_(chooser),
        mapped_(
            chooser_, "map",
            [this](std::span<const GValue>) {
              if (!show_hidden_changed_.Connected()) TurnOff();
              return false;
            },
            true) {}
  ~HiddenFoldersOff() {
    // Putting the choice back must not count as the user's.
    mapped_.Disconnect();
    show_hidden_changed_.Disconnect();
    if (saved_ && !user_changed_) gtk_file_chooser_set_show_hidden(chooser_, TRUE);
  }
  HiddenFoldersOff(const HiddenFoldersOff&) = delete;
  HiddenFoldersOff& operator=(const HiddenFoldersOff&) = delete;

 private:
  void TurnOff() {
    saved_ = gtk_file_chooser_get_show_hidden(chooser_) != FALSE;
    gtk_file_chooser_set_show_hidden(chooser_, FALSE);
    show_hidden_changed_ = glib_support::SignalConnection(chooser_, "notify::show-hidden",
                                                          [this](std::span<const GValue>) {
                                                            user_changed_ = true;
                                                            return false;
                                                          });
  }

  GtkFileChooser* chooser_;
  glib_support::SignalConnection mapped_;
  glib_support::SignalConnection show_hidden_changed_;
  bool saved_ = false;
  bool user_changed_ = false;
};

// The message box's icon drawn as much larger as the window it speaks for: the toolkit's
// dialog icon size is one for every window.
void ScaleIcon(GtkMessageDialog* dialog, double scale) {
  if (scale <= 1.0) return;
  gint width = 0;
  gint height = 0;
  if (!gtk_icon_size_lookup(GTK_ICON_SIZE_DIALOG, &width, &height)) return;
  width = ScaleSpan(0, width, scale).length;
  height = ScaleSpan(0, height, scale).length;
  const std::string name = "qlx-dialog-" + std::to_string(width) + "x" + std::to_string(height);
  GtkIconSize size = gtk_icon_size_from_name(name.c_str());
  if (size == GTK_ICON_SIZE_INVALID) size = gtk_icon_size_register(name.c_str(), width, height);
  GtkImage* image = GTK_IMAGE(gtk_message_dialog_get_image(dialog));
  gchar* stock = nullptr;
  gtk_image_get_stock(image, &stock, nullptr);
  if (stock == nullptr) return;
  const std::string stock_id = stock;
  gtk_image_set_from_stock(image, stock_id.c_str(), size);
}

}  // namespace

int RunMessageDialog(GtkWindow* parent, std::string_view text, std::string_view title, int flags) {
  GtkMessageType icon = (flags & MB_ICONERROR) != 0 ? GTK_MESSAGE_ERROR : GTK_MESSAGE_INFO;
  std::string body = ValidUtf8(text);
  // The text goes in as an argument, never as the format: a "%" in it must show as itself.
  glib_support::WidgetPtr dialog(
      gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, icon, GTK_BUTTONS_NONE, "%s", body.c_str()));
  gtk_window_set_title(GTK_WINDOW(dialog.get()), ValidUtf8(title).c_str());
  if (parent != nullptr)
    ScaleIcon(GTK_MESSAGE_DIALOG(dialog.get()), DrawnScale(GTK_WIDGET(parent)));
  if ((flags & MB_OKCANCEL) != 0) {
    gtk_dialog_add_button(GTK_DIALOG(dialog.get()), GTK_STOCK_CANCEL, GTK_RESPONSE_CANCEL);
  }
  GtkWidget* ok = gtk_dialog_add_button(GTK_DIALOG(dialog.get()), GTK_STOCK_OK, GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog.get()), GTK_RESPONSE_OK);
  // Cancel comes first in the button row and would otherwise take the focus, and with it Enter.
  gtk_widget_grab_focus(ok);
  gint response = gtk_dialog_run(GTK_DIALOG(dialog.get()));
  return response == GTK_RESPONSE_OK ? IDOK : IDCANCEL;
}

std::optional<ChosenFolder> RunFolderDialog(GtkWindow* parent, std::string_view title,
                                            std::string_view start_folder,
                                            std::string_view preselect) {
  glib_support::WidgetPtr dialog(gtk_file_chooser_dialog_new(
      ValidUtf8(title).c_str(), parent, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, GTK_STOCK_CANCEL,
      GTK_RESPONSE_CANCEL, GTK_STOCK_OPEN, GTK_RESPONSE_ACCEPT, nullptr));
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog.get());
  gtk_file_chooser_set_show_hidden(chooser, FALSE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  HiddenFoldersOff hidden_folders(chooser);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog.get()), GTK_RESPONSE_ACCEPT);

  // File names are the file system's bytes, handed over as they are.
  if (!start_folder.empty()) {
    gtk_file_chooser_set_current_folder(chooser, std::string(start_folder).c_str());
  } else if (!preselect.empty()) {
    gtk_file_chooser_set_filename(chooser, std::string(preselect).c_str());
  }

  if (gtk_dialog_run(GTK_DIALOG(dialog.get())) != GTK_RESPONSE_ACCEPT) return std::nullopt;
  glib_support::GCharPtr filename(gtk_file_chooser_get_filename(chooser));
  if (!filename) return std::nullopt;
  ChosenFolder chosen;
  chosen.file_name = filename.get();
  while (chosen.file_name.size() > 1 && chosen.file_name.back() == '/') {
    chosen.file_name.pop_back();
  }
  glib_support::GCharPtr utf8(
      g_filename_to_utf8(chosen.file_name.c_str(), -1, nullptr, nullptr, nullptr));
  chosen.text = utf8 ? std::string(utf8.get()) : ValidUtf8(chosen.file_name);
  return chosen;
}

std::optional<std::string> RunSaveDialog(GtkWindow* parent, std::string_view title,
                                         std::string_view folder, std::string_view name) {
  glib_support::WidgetPtr dialog(gtk_file_chooser_dialog_new(
      ValidUtf8(title).c_str(), parent, GTK_FILE_CHOOSER_ACTION_SAVE, GTK_STOCK_CANCEL,
      GTK_RESPONSE_CANCEL, GTK_STOCK_SAVE, GTK_RESPONSE_ACCEPT, nullptr));
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog.get());
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog.get()), GTK_RESPONSE_ACCEPT);
  gtk_file_chooser_set_current_folder(
      chooser, folder.empty() ? g_get_home_dir() : std::string(folder).c_str());
  gtk_file_chooser_set_current_name(chooser, ValidUtf8(name).c_str());
  if (gtk_dialog_run(GTK_DIALOG(dialog.get())) != GTK_RESPONSE_ACCEPT) return std::nullopt;
  glib_support::GCharPtr filename(gtk_file_chooser_get_filename(chooser));
  if (!filename) return std::nullopt;
  return std::string(filename.get());
}

}  // namespace qlx::components

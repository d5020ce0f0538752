// Modal dialogs that the components show: message boxes and the folder chooser.
#ifndef QLX_COMPONENTS_DIALOGS_H_
#define QLX_COMPONENTS_DIALOGS_H_

#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <string_view>

namespace qlx::components {

/// Shows a modal message dialog and waits for the answer; `flags` and the result are those of
/// message_box.h, as TApplication::MessageBox describes them. `parent` may be null.
int RunMessageDialog(GtkWindow* parent, std::string_view text, std::string_view title, int flags);

/// The folder chosen in the folder dialog.
struct ChosenFolder {
  /// Its absolute path as the file system's bytes, without a trailing "/" (the root is "/").
  std::string file_name;
  /// The same path as UTF-8 text to show; a name that is not UTF-8 has U+FFFD in its place.
  std::string text;
};

/// Shows the modal select-folder dialog titled `title` and waits. It opens in `start_folder`
/// when that is not empty, else with `preselect` preselected when that is not empty (both the
/// file system's bytes). @return the chosen folder, or nullopt when the user cancelled or
/// closed the dialog.
std::optional<ChosenFolder> RunFolderDialog(GtkWindow* parent, std::string_view title,
                                            std::string_view start_folder,
                                            std::string_view preselect);

/// Shows the toolkit's modal save dialog titled `title` and waits. It opens in `folder` (the
/// file system's bytes; the home folder when empty) with `name` (UTF-8) proposed. Choosing a
/// file that exists asks the toolkit's own question whether to replace it. @return the chosen
/// file's path as the file system's bytes, or nullopt when the user cancelled or closed it.
std::optional<std::string> RunSaveDialog(GtkWindow* parent, std::string_view title,
                                         std::string_view folder, std::string_view name);

}  // namespace qlx::components

#endif  // QLX_COMPONENTS_DIALOGS_H_

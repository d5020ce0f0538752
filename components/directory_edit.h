// The directory field: a one-line text field with a button that opens a select-folder dialog.
#ifndef QLX_COMPONENTS_DIRECTORY_EDIT_H_
#define QLX_COMPONENTS_DIRECTORY_EDIT_H_

#include <optional>
#include <string>
#include <string_view>

#include "components/form.h"

namespace qlx::components {

/// Where the folder dialog opens for a given field text.
struct FolderDialogStart {
  /// The folder to open in, with nothing preselected; empty when there is none.
  std::string folder;
  /// The absolute name to preselect; empty when there is none.
  std::string preselect;
  friend bool operator==(const FolderDialogStart&, const FolderDialogStart&) = default;
};

/// A directory field: the GtkEntry named `name` and, beside it, the GtkButton named
/// `name` + "Button" that opens the folder dialog.
class TDirectoryEdit : public TControl {
 public:
  TDirectoryEdit(TForm& owner, std::string_view name);

  /// The field's text exactly as shown (UTF-8): never trimmed, expanded or otherwise changed.
  std::string Directory() const;
  /// Replaces the field's text when `directory` differs from it.
  void SetDirectory(std::string_view directory);

  /// The folder dialog's window title.
  const std::string& DialogTitle() const { return dialog_title_; }
  void SetDialogTitle(std::string title) { dialog_title_ = std::move(title); }

  /// Runs the folder dialog as the button does: it opens where FolderDialogPlan says, and Open
  /// puts the chosen folder's absolute path (no trailing "/" except for the root) into the
  /// field; Cancel or closing the dialog keeps the text.
  void ExecuteDialog();

  /// The folder button.
  GtkWidget* ButtonHandle() const { return button_; }

  /// Where the dialog opens for field text `text`: in the folder itself when it names an
  /// existing folder; otherwise, for a non-empty text, at the text cleaned (surrounding blanks
  /// removed, "//" collapsed, "." and ".." resolved) and made absolute against `working_folder`,
  /// as the name to preselect; for an empty text nowhere in particular.
  static FolderDialogStart FolderDialogPlan(std::string_view text, std::string_view working_folder);

  /// `path` cleaned as FolderDialogPlan does, made absolute against `working_folder`.
  static std::string CleanAndExpandPath(std::string_view path, std::string_view working_folder);

 private:
  GtkWidget* button_;
  std::string dialog_title_;
};

}  // namespace qlx::components

#endif  // QLX_COMPONENTS_DIRECTORY_EDIT_H_

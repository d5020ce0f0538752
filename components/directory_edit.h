// The directory field: a one-line text field with a button that opens a select-folder dialog.
#ifndef QLX_COMPONENTS_DIRECTORY_EDIT_H_
#define QLX_COMPONENTS_DIRECTORY_EDIT_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "components/dialogs.h"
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

/// The folder rules that the folder button follows. The program gives them (the component has
/// none of its own); a rule that is not given answers nullopt.
class TDirectoryEdit;
struct FolderRules {
  /// The path (the file system's bytes) that the field names now; without this rule, its text.
  std::function<std::string(const TDirectoryEdit& field)> path_of;
  /// The existing folder that a path names, as the dialog should open it; nullopt when the path
  /// names no existing folder.
  std::function<std::optional<std::string>(std::string_view path)> existing_folder;
  /// A path (already trimmed by the button) cleaned and made absolute: doubled "/" collapsed,
  /// "." and ".." resolved, the working folder put in front of a relative path; nullopt when
  /// that cannot be done.
  std::function<std::optional<std::string>(std::string_view path)> absolute_path;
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

  /// The folder dialog's own file name (the file system's bytes) for the text it last put into
  /// the field, while the field still shows that text unchanged since; nullopt once the text
  /// has been changed in any way (typed, pasted, set), or before the dialog chose a folder.
  std::optional<std::string> DialogFileName() const;

  /// The folder dialog's window title.
  const std::string& DialogTitle() const { return dialog_title_; }
  void SetDialogTitle(std::string title) { dialog_title_ = std::move(title); }

  /// The rules the folder button follows to decide where the dialog opens.
  void SetFolderRules(FolderRules rules) { folder_rules_ = std::move(rules); }

  /// Runs the folder dialog as the button does: it opens where FolderDialogPlan says, and Open
  /// puts the chosen folder's absolute path (no trailing "/" except for the root) into the
  /// field; Cancel or closing the dialog keeps the text.
  void ExecuteDialog();

  /// The folder button.
  GtkWidget* ButtonHandle() const { return button_; }

  /// Draws the folder button's image at the largest of the toolkit's icon sizes that is not
  /// larger than its designed size times `scale`.
  void LayoutScaled(double scale) override;

  /// Where the dialog opens for the path `path` that the field names: in the folder that
  /// `rules.existing_folder` gives, when it gives one; otherwise, for a non-empty path, at the
  /// path with its surrounding blanks removed and then made absolute by `rules.absolute_path`,
  /// as the name to preselect; for an empty path (or no answer) nowhere in particular.
  static FolderDialogStart FolderDialogPlan(std::string_view path, const FolderRules& rules);

 private:
  GtkWidget* button_;
  // The width of the button's image in the design, in pixels; 0 when it shows no stock image.
  int designed_icon_width_ = 0;
  std::string dialog_title_;
  FolderRules folder_rules_;
  /// What the dialog last chose; forgotten as soon as the field's text changes.
  std::optional<ChosenFolder> dialog_choice_;
  bool setting_dialog_choice_ = false;
};

}  // namespace qlx::components

#endif  // QLX_COMPONENTS_DIRECTORY_EDIT_H_

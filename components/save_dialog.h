// The toolkit's save dialog, as a form's commands use it.
#ifndef QLX_COMPONENTS_SAVE_DIALOG_H_
#define QLX_COMPONENTS_SAVE_DIALOG_H_

#include <string>

namespace qlx::components {

class TForm;

/// A modal save dialog over its form: it opens in InitialDir with FileName proposed, and
/// choosing a file that exists asks the toolkit's own question whether to replace it.
class TSaveDialog {
 public:
  explicit TSaveDialog(TForm& owner) : owner_(owner) {}

  /// The dialog's window title (UTF-8).
  std::string Title;
  /// The folder it opens in, as the file system's bytes; the home folder when empty.
  std::string InitialDir;
  /// Before Execute the name proposed (UTF-8); after it, the chosen file's path as the file
  /// system's bytes.
  std::string FileName;

  /// Shows the dialog and waits. @return true when the user chose a file (FileName holds it),
  /// false when the user cancelled or closed the dialog (FileName unchanged).
  bool Execute();

 private:
  TForm& owner_;
};

}  // namespace qlx::components

#endif  // QLX_COMPONENTS_SAVE_DIALOG_H_

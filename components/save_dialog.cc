/*
 * Runs a modal-style question for a save path over the owner's window and keeps the answer in
 * FileName.
 */
#include "components/save_dialog.h"

#include <gtk/gtk.h>

#include <optional>
#include <utility>

#include "components/dialogs.h"
#include "components/form.h"

namespace qlx::components {

bool TSaveDialog::Execute() {
  std::optional<std::string> chosen =
      RunSaveDialog(GTK_WINDOW(owner_.Handle()), Title, InitialDir, FileName);
  // With nothing chosen, FileName stays as it was, so the next call passes the same name again.
  if (!chosen) return false;
  FileName = std::move(*chosen);
  return true;
}

}  // namespace qlx::components

#include "components/directory_edit.h"

#include <gtk/gtk.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

#include "components/dialogs.h"
#include "components/glib_ptr.h"
#include "components/signals.h"
#include "listing/search.h"

namespace qlx::components {
namespace {

std::string WorkingFolder() {
  GCharPtr folder(g_get_current_dir());
  return folder.get();
}

}  // namespace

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
  FolderDialogStart start = FolderDialogPlan(Directory(), WorkingFolder());
  GtkWidget* toplevel = gtk_widget_get_toplevel(Handle());
  GtkWindow* parent = gtk_widget_is_toplevel(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
  std::optional<std::string> chosen =
      RunFolderDialog(parent, dialog_title_, start.folder, start.preselect);
  if (chosen) SetDirectory(*chosen);
}

FolderDialogStart TDirectoryEdit::FolderDialogPlan(std::string_view text,
                                                   std::string_view working_folder) {
  FolderDialogStart start;
  if (listing::FolderExists(text)) {
    start.folder = !text.empty() && text.front() == '/'
                       ? std::string(text)
                       : std::string(working_folder) + "/" + std::string(text);
  } else if (!text.empty()) {
    start.preselect = CleanAndExpandPath(text, working_folder);
  }
  return start;
}

std::string TDirectoryEdit::CleanAndExpandPath(std::string_view path,
                                               std::string_view working_folder) {
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  while (!path.empty() && blank(path.front())) path.remove_prefix(1);
  while (!path.empty() && blank(path.back())) path.remove_suffix(1);
  std::string full = !path.empty() && path.front() == '/'
                         ? std::string(path)
                         : std::string(working_folder) + "/" + std::string(path);
  std::vector<std::string_view> steps;
  std::string_view rest = full;
  while (!rest.empty()) {
    std::size_t slash = rest.find('/');
    std::string_view step = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (step.empty() || step == ".") continue;
    if (step == "..") {
      // ".." above the root stays at the root.
      if (!steps.empty()) steps.pop_back();
      continue;
    }
    steps.push_back(step);
  }
  std::string cleaned;
  for (std::string_view step : steps) {
    cleaned += '/';
    cleaned += step;
  }
  return cleaned.empty() ? "/" : cleaned;
}

}  // namespace qlx::components

/*
 * Turns the main window's controls into the values the listing engine takes, keeping no state: the
 * List click and, through the rules, the folder button both get their path from FolderPathOf.
 */
#include "ui/listing_inputs.h"

#include <optional>
#include <string>

#include "listing/folder_path.h"
#include "listing/folder_text.h"
#include "listing/locate_folder.h"

namespace qlx::ui {

listing::ShowMode ShowModeOfItem(std::int32_t item_index) {
  switch (item_index) {
    case kShowFilesItem:
      return listing::ShowMode::kFiles;
    case kShowFoldersItem:
      return listing::ShowMode::kFolders;
    case kShowFilesAndFoldersItem:
      return listing::ShowMode::kFilesAndFolders;
    // Index 3 would land here, so an item added to the box gives kNothing until it has its own
    // case.
    default:
      return listing::ShowMode::kNothing;
  }
}

listing::ListChoices ListChoicesOf(const components::TComboBox& show,
                                   const components::TCheckBox& scan_sub_folders,
                                   const components::TCheckGroup& options) {
  listing::ListChoices choices;
  choices.show = ShowModeOfItem(show.ItemIndex());
  choices.scan_sub_folders = scan_sub_folders.Checked();
  // Items are read by position: reordering the group without changing these constants would
  // silently swap the fields.
  choices.fields.full_path = options.Checked(kShowFullPathItem);
  choices.fields.size = options.Checked(kShowFileSizeItem);
  choices.fields.date = options.Checked(kShowModificationDateItem);
  return choices;
}

std::string FolderPathOf(const components::TDirectoryEdit& field) {
  // Asked first, since the field's text may be only a repaired form of this name.
  if (std::optional<std::string> file_name = field.DialogFileName()) return *std::move(file_name);
  return listing::FolderTextBytes(field.Directory());
}

components::FolderRules FolderButtonRules() {
  components::FolderRules rules;
  // The lambdas capture nothing, so the rules stay usable after this function returns.
  rules.path_of = [](const components::TDirectoryEdit& field) { return FolderPathOf(field); };
  rules.existing_folder = [](std::string_view path) { return listing::LocateFolder(path); };
  rules.absolute_path = [](std::string_view path) { return listing::ExpandPath(path); };
  return rules;
}

}  // namespace qlx::ui

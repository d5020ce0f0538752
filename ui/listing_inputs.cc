#include "ui/listing_inputs.h"

#include <optional>
#include <string>

#include "listing/folder_exists.h"
#include "listing/folder_path.h"

namespace qlx::ui {

listing::ShowMode ShowModeOfItem(std::int32_t item_index) {
  switch (item_index) {
    case kShowFilesItem:
      return listing::ShowMode::kFiles;
    case kShowFoldersItem:
      return listing::ShowMode::kFolders;
    case kShowFilesAndFoldersItem:
      return listing::ShowMode::kFilesAndFolders;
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
  choices.fields.full_path = options.Checked(kShowFullPathItem);
  choices.fields.size = options.Checked(kShowFileSizeItem);
  choices.fields.date = options.Checked(kShowModificationDateItem);
  return choices;
}

components::FolderRules FolderButtonRules() {
  components::FolderRules rules;
  rules.existing_folder = [](std::string_view text) -> std::optional<std::string> {
    if (!listing::FolderExists(text)) return std::nullopt;
    return listing::ExpandPath(text);
  };
  rules.absolute_path = [](std::string_view text) { return listing::ExpandPath(text); };
  return rules;
}

}  // namespace qlx::ui

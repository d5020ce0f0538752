// What the main window hands the listing engine: its controls' values as the walk's choices,
// the memo as the walk's line sink, and the folder rules of the folder button.
#ifndef QLX_UI_LISTING_INPUTS_H_
#define QLX_UI_LISTING_INPUTS_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "components/controls.h"
#include "components/directory_edit.h"
#include "components/memo.h"
#include "listing/list_folder.h"
#include "listing/listing_line.h"

namespace qlx::ui {

/// The Show box's items, by index.
inline constexpr std::int32_t kShowFilesItem = 0;
inline constexpr std::int32_t kShowFoldersItem = 1;
inline constexpr std::int32_t kShowFilesAndFoldersItem = 2;

/// The Additional Options check group's items, by index.
inline constexpr int kShowFullPathItem = 0;
inline constexpr int kShowFileSizeItem = 1;
inline constexpr int kShowModificationDateItem = 2;

/// The show mode of the Show box's item index: its item's mode, and ShowMode::kNothing while no
/// item is selected (the user typed into the box) or for any other index.
listing::ShowMode ShowModeOfItem(std::int32_t item_index);

/// The choices the controls hold now. The walk runs inside the click and the window takes no
/// input until it returns, so reading them once is reading them for every entry.
listing::ListChoices ListChoicesOf(const components::TComboBox& show,
                                   const components::TCheckBox& scan_sub_folders,
                                   const components::TCheckGroup& options);

/// The memo as the place the walk's lines go, as the listing line's text.
class MemoLineSink final : public listing::LineSink {
 public:
  explicit MemoLineSink(components::TMemo& memo) : memo_(memo) {}
  void Append(const listing::LineParts& parts) override {
    listing::BuildListingLine(line_, parts);
    memo_.Append(line_);
  }

 private:
  components::TMemo& memo_;
  // One buffer for every line of the walk: it keeps the room of the longest line seen.
  std::string line_;
};

/// The file system's bytes of the folder the directory field names: the folder dialog's own
/// file name while the field still shows the text the dialog put there (a name that is not
/// UTF-8 shows repaired in the field, and the repaired text names no folder), else the typed
/// text converted as the folder test converts it.
std::string FolderPathOf(const components::TDirectoryEdit& field);

/// The folder button's rules: the folder test and path rules that List uses, on the bytes
/// FolderPathOf gives.
components::FolderRules FolderButtonRules();

}  // namespace qlx::ui

#endif  // QLX_UI_LISTING_INPUTS_H_

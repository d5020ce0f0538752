// The folder walker: turns a folder into listing lines.
#ifndef QLX_LISTING_LIST_FOLDER_H_
#define QLX_LISTING_LIST_FOLDER_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace qlx::listing {

/// The walker's view of the Scan Sub-folders check box. Abstract so that the window's control
/// and tests can both stand behind it.
class CheckBoxView {
 public:
  virtual ~CheckBoxView() = default;
  virtual bool Checked() const = 0;
};

/// The walker's view of the Additional Options check group: items 0 "Show Full Path",
/// 1 "Show File Size", 2 "Show Modification Date".
class CheckGroupView {
 public:
  virtual ~CheckGroupView() = default;
  virtual bool Checked(int index) const = 0;
};

/// The walker's view of the memo: it only appends.
class MemoLines {
 public:
  virtual ~MemoLines() = default;
  /// Adds `line` as a new last line; the memo ends it with a line feed.
  virtual void Append(std::string_view line) = 0;
};

/// Show modes: the Show box's item index. Any other value lists nothing.
inline constexpr std::int32_t kShowFiles = 0;
inline constexpr std::int32_t kShowFolders = 1;
inline constexpr std::int32_t kShowFilesAndFolders = 2;

/// Lists `folder` (never empty) into `memo`: one line per entry that `show_mode` keeps, the
/// folder's own lines first, then, when `scan` is ticked, each sub-folder's in the order found.
/// File-system failures are silent. A folder that is already on the walk's chain (the folder
/// being listed or one of its ancestors) still gives its line but is not walked again.
void ListFolder(std::string_view folder, std::int32_t show_mode, const CheckBoxView& scan,
                const CheckGroupView& options, MemoLines& memo);

/// `folder` with every run of "/" shrunk to one and then one trailing "/" removed; "/" becomes
/// the empty text, which stands for the root.
std::string NormalizeFolderPath(std::string_view folder);

/// The absolute path of `path`: the working folder put in front of a relative one, then "." and
/// ".." components resolved on the text alone, without asking the file system, so a link in the
/// path is not followed (a ".." above the root is dropped). Every other component keeps its
/// bytes, backslashes and a leading "~" included; empty components (a doubled or trailing "/")
/// are dropped. The root is "/".
std::string ExpandPath(std::string_view path);

}  // namespace qlx::listing

#endif  // QLX_LISTING_LIST_FOLDER_H_

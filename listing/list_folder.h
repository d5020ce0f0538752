// The folder walker: turns a folder into listing lines.
#ifndef QLX_LISTING_LIST_FOLDER_H_
#define QLX_LISTING_LIST_FOLDER_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "listing/entry_filter.h"
#include "listing/entry_order.h"
#include "listing/listing_line.h"

namespace qlx::listing {

/// Which entries give lines. Any value other than the three named ones lists nothing, although
/// the walk still runs; kNothing is the one to use (the window's Show box with no item chosen).
enum class ShowMode : std::int32_t {
  kNothing = -1,
  kFiles = 0,            ///< entries that are not folders
  kFolders = 1,          ///< folders only
  kFilesAndFolders = 2,  ///< every entry
};

/// A listing's choices, fixed for the whole walk. The defaults are the window's listing; the
/// window never changes the choices after `fields`. The detail fields also decide what the walk
/// asks of the file system: without size and date, no status query for files and folders.
struct ListChoices {
  ShowMode show = ShowMode::kFiles;
  /// Walk each sub-folder found, after the folder's own lines.
  bool scan_sub_folders = false;
  /// The detail fields of each line: full path, size, date.
  LineFields fields;
  /// With `scan_sub_folders`, how deep the walk goes, counted as find's -maxdepth counts: 1 is
  /// the folder's own entries alone, 2 adds those of its sub-folders, and so on; the entries at
  /// the last level give their lines, and the folders among them are not walked.
  /// kNoDepthLimit (0) walks every level.
  std::size_t max_depth = 0;
  static constexpr std::size_t kNoDepthLimit = 0;
  /// List hidden entries too (names of two bytes or more that start with "." and whose second
  /// byte is not "."), and walk hidden folders like any other.
  bool hidden_entries = false;
  /// Take a symbolic link as what it leads to: a link to a folder is a folder and is walked, a
  /// link to a file a file with its target's size and time, a link that leads nowhere is left
  /// out. When false, every link is an entry of its own (never a folder, never walked) with the
  /// link's own size and time, wherever it leads.
  bool follow_links = true;
  /// When given, which entries give lines and which folders are walked, by name (see
  /// EntryFilter); not owned, and it must outlive the walk. Hidden entries stay out unless
  /// `hidden_entries` is set, whatever the filter.
  const EntryFilter* filter = nullptr;
  /// The order of each folder's own lines and of its sub-folders' walks. With kNone and no
  /// `reverse`, the file system's order. Otherwise each folder's entries are held until the last
  /// one is read, sorted (SortEntries, with `reverse`), and then give their lines and their
  /// walks in that order; kSize and kDate ask every entry's status.
  SortKey sort = SortKey::kNone;
  bool reverse = false;
  /// When the walk has folders opened and read, and the statuses its lines need asked, on a few
  /// I/O threads ahead of the point it has reached, so that a drive where every request waits
  /// (a network share, a FUSE mount, a cold disk) answers many at once. The lines, their order
  /// and the failures heard of are the same whichever is chosen.
  enum class ReadAhead : std::uint8_t {
    /// Once the walk has spent a while waiting for the file system: on a local disk with warm
    /// caches it never does, and no thread is started.
    kWhenWaiting,
    /// From the top folder on.
    kAlways,
    /// Never: every request is made and answered on the calling thread, one at a time.
    kNever,
  };
  ReadAhead read_ahead = ReadAhead::kWhenWaiting;
};

/// Where the lines of a listing go, in order, each in its parts: a sink makes its text with
/// BuildListingLine, or from the parts as its reader needs them (escaped, the path alone).
class LineSink {
 public:
  virtual ~LineSink() = default;
  /// Takes the line of `parts` as the new last line (its text holds no line feed of its own, but
  /// a name may). `parts.fields` are the walk's `ListChoices::fields`.
  virtual void Append(const LineParts& parts) = 0;
};

/// Hears of folders that the walk could not list.
class FolderFailureSink {
 public:
  virtual ~FolderFailureSink() = default;
  /// Called once for each folder the walk tried and could not open, read or search: no
  /// permission, removed before its turn, an I/O error part-way (the lines it gave before stand).
  /// `path` is the folder's absolute path as its lines' full paths have it ("/" for the root);
  /// `error` the errno value. Never called for a link back to a folder on the walk's chain (the
  /// folder being listed or one of its ancestors): the walk does not enter such a link by its
  /// own rule, which is no failure.
  virtual void FolderFailed(std::string_view path, int error) = 0;
};

/// Lists `folder` into `lines`: one line per entry that `choices.show` and `choices.filter` keep,
/// the folder's own lines first, then, when `choices.scan_sub_folders` is set, each sub-folder's in
/// the order found (or sorted, as `choices.sort` says). `failures`, when given, hears of each
/// folder that could not be listed; otherwise such failures are silent. A folder that is already on
/// the walk's chain (the folder being listed or one of its ancestors) still gives its line but is
/// not walked again. A failure thrown by a sink ends the walk at once and leaves no folder open.
/// `folder` is the folder as LocateFolder gives it (absolute, "." and ".." resolved, no empty
/// component, "/" for the root; see IsResolvedPath), which the window and quellix-list pass: it is
/// opened as it is, and its lines' full paths start with it; so is the empty text, which is the
/// root. Any other text is first resolved on the text as ExpandPath does (a relative one against
/// the working folder); when the working folder is unknown, nothing is listed and `failures` hears
/// of `folder` with ENOENT. An entry's status is asked only when `choices.fields` shows its size or
/// date or the folders are sorted by either, when it is a link (followed from its open folder) or
/// when the folder read gives no kind for it. Each sub-folder is opened by its name relative to its
/// parent (never through a link when `choices.follow_links` is false), which stays open while it
/// has sub-folders left to walk: at most 64 folders are open at once, those read ahead included
/// (the shallowest are closed first and reached again when their turn comes, from a folder below
/// them or by name, and checked by device and inode), fewer when the process runs out of
/// descriptors. Every line and failure is handed over on the calling thread, in the walk's order;
/// when the walk reads ahead (`choices.read_ahead`), at most 8 MiB of entries are held ahead, and
/// no thread or descriptor outlives the call, however it ends. Where threads or descriptors cannot
/// be had, the walk reads every folder itself.
/// @return how many folders the walk tried to list: the top folder and each sub-folder it went
/// into, whether or not it could be read.
std::size_t ListFolder(std::string_view folder, const ListChoices& choices, LineSink& lines,
                       FolderFailureSink* failures = nullptr);

}  // namespace qlx::listing

#endif  // QLX_LISTING_LIST_FOLDER_H_

// Folder entry enumeration by a path-and-pattern text and an attribute mask, over FolderReader:
// which entries of a folder a search delivers, and their attributes.
#ifndef QLX_LISTING_SEARCH_H_
#define QLX_LISTING_SEARCH_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "listing/folder_reader.h"

namespace qlx::listing {

/// Attribute bits of an entry. Bit 0x08 and bits above 0x40 are never set.
inline constexpr std::uint32_t attrReadOnly = 0x01;  ///< owner-write bit (octal 200) clear
inline constexpr std::uint32_t attrHidden =
    0x02;  ///< name ".x..." (two bytes or more, second not ".")
inline constexpr std::uint32_t attrSystem = 0x04;   ///< socket, FIFO, block or character device
inline constexpr std::uint32_t attrFolder = 0x10;   ///< a folder, or a link whose target is one
inline constexpr std::uint32_t attrArchive = 0x20;  ///< always set
inline constexpr std::uint32_t attrLink =
    0x40;  ///< the entry itself is a symbolic link (lstat only)

/// Private state of one search; defined in search.cc.
struct TUnixFindData;

struct TUnixFindDataDeleter {
  void operator()(TUnixFindData* data) const noexcept;
};

/// The entry record that a search fills. The caller owns it; `SearchClose` releases its state.
struct TSearchRec {
  /// Modification time, whole seconds since 1970-01-01 00:00:00 UTC. 64 bits wide so that every
  /// instant a file system reports fits.
  std::int64_t Time = 0;
  /// Size in bytes as stat reports it; also filled for folders.
  std::int64_t Size = 0;
  std::uint32_t Attributes = 0;
  /// The name's bytes exactly as stored in the folder.
  std::string Name;
  /// The search in progress; null when there is none.
  std::unique_ptr<TUnixFindData, TUnixFindDataDeleter> FindHandle;
  /// Why the folder could not be listed wholly, as an errno value: it could not be opened, a
  /// read failed part-way, or its own "." could not be queried (it may be read but not
  /// searched). 0 when none of these happened. Cleared by `SearchFirst`, set by `SearchFirst` and
  /// `SearchNext` (the first such failure stays), kept by `SearchClose`.
  int FolderError = 0;
};

/// Starts a search of the folder part of `search_spec` (up to and including its last "/"; "./"
/// when it holds none) for entries whose name matches the rest ("*" matches every name) and
/// whose attributes lie within `mask` | attrArchive | attrReadOnly. A folder part too long for
/// one system call is opened in steps (see long_path.h).
/// A `mask` that holds attrLink takes each symbolic link as an entry of its own: its status is
/// asked without following it, so it comes with attrLink, its own size and time, never
/// attrFolder, and a link that leads nowhere is delivered too.
/// Clears the whole record first, releasing a search it still holds; when that search's folder
/// is open and the new folder part is too long for one call and names a folder directly below
/// it, the new folder is opened relative to it first (two folders are open for that moment).
/// @return 0 when an entry was delivered into `rec`; -1 when there is none, in which case
/// everything taken has been released again.
std::int32_t SearchFirst(std::string_view search_spec, std::uint32_t mask, TSearchRec& rec);

/// Delivers the next passing entry into `rec`, in the order the system's directory read gives.
/// Entries whose status (stat, links followed) cannot be read are skipped silently.
/// @return 0 when an entry was delivered; -1 at the end, on a failing read or without a search.
std::int32_t SearchNext(TSearchRec& rec);

/// Closes the open folder and releases the search state. Harmless without a search.
void SearchClose(TSearchRec& rec);

/// Closes the search of a record however its holder's scope is left: a caller that throws
/// (exhausted memory, say) must not leave a search, and its folder, behind it.
class SearchGuard {
 public:
  explicit SearchGuard(TSearchRec& rec) : rec_(rec) {}
  ~SearchGuard() { SearchClose(rec_); }
  SearchGuard(const SearchGuard&) = delete;
  SearchGuard& operator=(const SearchGuard&) = delete;

 private:
  TSearchRec& rec_;
};

/// Device and inode of the folder that an active search has open (fstat of the open folder);
/// nullopt when no folder is open. The walker uses it to recognise folder cycles.
std::optional<FileIdentity> OpenFolderIdentity(const TSearchRec& rec);

/// Device and inode of the entry last delivered by `SearchFirst` / `SearchNext`.
FileIdentity EntryIdentity(const TSearchRec& rec);

/// Attribute bits of an entry from its status and name (the last component of `path`). For a
/// status queried without following links, a symbolic link gets attrLink and, when `path`
/// followed resolves to a folder, attrFolder.
std::uint32_t ModeToAttributes(const struct stat& status, const char* path, std::string_view name);

}  // namespace qlx::listing

#endif  // QLX_LISTING_SEARCH_H_

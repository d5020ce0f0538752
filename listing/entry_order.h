// The order of one folder's lines when a listing is sorted (the command line's --sort).
#ifndef QLX_LISTING_ENTRY_ORDER_H_
#define QLX_LISTING_ENTRY_ORDER_H_

#include <cstdint>
#include <span>
#include <string>

namespace qlx::listing {

/// How a folder's entries are ordered.
enum class SortKey : std::uint8_t {
  kNone,  ///< the order the file system gives
  kName,  ///< by the name's bytes, as `LC_ALL=C sort` orders them
  kSize,  ///< largest first, folders after every other entry; ties by name
  kDate,  ///< newest first; ties by name
};

/// One entry of a folder, held while its folder's entries are sorted.
struct FolderEntry {
  std::string name;
  bool is_folder = false;
  bool is_link = false;
  std::int64_t size = 0;
  std::int64_t time = 0;  ///< seconds since 1970-01-01 00:00:00 UTC
};

/// Sorts one folder's `entries` by `key`, or, with `reverse`, in exactly the opposite order
/// (folders first for kSize, ties by name from the last). Names within a folder differ, so the
/// order is total and the same on every run. kNone leaves `entries` as they are (reversed with
/// `reverse`).
void SortEntries(std::span<FolderEntry> entries, SortKey key, bool reverse);

}  // namespace qlx::listing

#endif  // QLX_LISTING_ENTRY_ORDER_H_

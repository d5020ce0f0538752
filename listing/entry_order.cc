#include "listing/entry_order.h"

#include <algorithm>

namespace qlx::listing {
namespace {

// Whether `a` comes before `b` for `key` (not kNone).
bool Before(const FolderEntry& a, const FolderEntry& b, SortKey key) {
  if (key == SortKey::kSize) {
    // A folder's size is no size a user compares ("-" in its line): folders come after the rest.
    if (a.is_folder != b.is_folder) return b.is_folder;
    if (!a.is_folder && a.size != b.size) return a.size > b.size;
  } else if (key == SortKey::kDate) {
    if (a.time != b.time) return a.time > b.time;
  }
  // std::string compares its bytes as unsigned char: the C locale's order.
  return a.name < b.name;
}

}  // namespace

void SortEntries(std::span<FolderEntry> entries, SortKey key, bool reverse) {
  if (key == SortKey::kNone) {
    if (reverse) std::reverse(entries.begin(), entries.end());
    return;
  }
  if (reverse) {
    std::sort(entries.begin(), entries.end(),
              [key](const FolderEntry& a, const FolderEntry& b) { return Before(b, a, key); });
  } else {
    std::sort(entries.begin(), entries.end(),
              [key](const FolderEntry& a, const FolderEntry& b) { return Before(a, b, key); });
  }
}

}  // namespace qlx::listing

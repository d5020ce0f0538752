// The text of one listing line.
#ifndef QLX_LISTING_LISTING_LINE_H_
#define QLX_LISTING_LISTING_LINE_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace qlx::listing {

/// Which detail fields a line carries, read from the options for each entry.
struct LineFields {
  bool full_path = false;
  bool size = false;
  bool date = false;
};

/// One entry's line in its parts, as the walk hands it over: what the line is made of, before it
/// is text. The views last as long as the call they are given to.
struct LineParts {
  std::string_view name = {};
  bool is_folder = false;
  /// The entry is a symbolic link listed as itself (only when links are not followed).
  bool is_link = false;
  /// The entry's absolute path ("/" and the name after its folder's path); empty unless
  /// `fields.full_path` is set.
  std::string_view full_path = {};
  /// Bytes, as the entry's status gives them (0 when the status was not asked).
  std::int64_t size = 0;
  /// The modification time, whole seconds since 1970-01-01 00:00:00 UTC (0 when the status was
  /// not asked).
  std::int64_t time = 0;
  /// The detail fields the line shows.
  LineFields fields = {};
};

/// Replaces `line` with the listing line of `parts`: the name ("/" appended for a folder), then
/// a tab and the full path, the size ("-" for a folder) or the date text for each field asked
/// for, in that order. Bytes of the name and the path are copied unchanged.
void BuildListingLine(std::string& line, const LineParts& parts);

}  // namespace qlx::listing

#endif  // QLX_LISTING_LISTING_LINE_H_

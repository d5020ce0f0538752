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

/// Replaces `line` with the listing line of one entry: the name ("/" appended for a folder),
/// then a tab and the full path, the size ("-" for a folder) or the date text for each field
/// asked for, in that order. Bytes of the name and the path are copied unchanged.
void BuildListingLine(std::string& line, std::string_view name, bool is_folder,
                      std::string_view full_path, std::int64_t size, std::int64_t time,
                      LineFields fields);

}  // namespace qlx::listing

#endif  // QLX_LISTING_LISTING_LINE_H_

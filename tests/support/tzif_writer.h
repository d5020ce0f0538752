// TZif bytes written by hand, for zone files that zic would refuse to produce: a DST type first,
// odd footers, counts that promise more data than there is.
#ifndef QLX_TESTS_SUPPORT_TZIF_WRITER_H_
#define QLX_TESTS_SUPPORT_TZIF_WRITER_H_

#include <cstdint>
#include <string>
#include <vector>

namespace qlx::testing {

struct TzifType {
  std::int32_t utc_offset = 0;  ///< Seconds east of UTC.
  bool is_dst = false;
  std::string abbreviation = "ZZZ";
};

struct TzifTransition {
  std::int64_t time = 0;  ///< Seconds since 1970 UTC.
  std::uint8_t type = 0;  ///< Index into TzifZone::types; not checked, so it may be out of range.
};

struct TzifZone {
  /// '\0' for version 1 (one block with 32-bit times, no footer); '2', '3' or '4' for a 32-bit
  /// block, a 64-bit block and the footer.
  char version = '2';
  std::vector<TzifType> types;
  std::vector<TzifTransition> transitions;
  /// The POSIX TZ rule between the two newlines that end a version 2+ file.
  std::string footer;
};

/// The file's bytes. The 32-bit block keeps only the transitions whose times fit in 32 bits,
/// as zic does.
std::string WriteTzif(const TzifZone& zone);

/// A lone 44-byte header with the given counts, to build files whose data does not match them.
std::string TzifHeader(char version, std::uint32_t isut_count, std::uint32_t isstd_count,
                       std::uint32_t leap_count, std::uint32_t time_count, std::uint32_t type_count,
                       std::uint32_t char_count);

}  // namespace qlx::testing

#endif  // QLX_TESTS_SUPPORT_TZIF_WRITER_H_

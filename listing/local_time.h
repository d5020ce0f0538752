// An entry's time in local wall-clock time, shifted by `LocalOffset()`: as a `TDateTime` and as
// the date text of a listing line.
#ifndef QLX_LISTING_LOCAL_TIME_H_
#define QLX_LISTING_LOCAL_TIME_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace qlx::listing {

/// Days since 1899-12-30 00:00:00; the fraction is the time of day.
using TDateTime = double;

/// The local `TDateTime` of `time` (seconds since 1970 UTC) with `LocalOffset()`. Never fails.
TDateTime EntryTimeToDateTime(std::int64_t time);

/// Appends the date text "YYYY-MM-DD HH:NN" of `time` with `LocalOffset()`; seconds are cut off.
/// Years outside 0 to 9999 keep all their digits (at least four) and a leading "-" when
/// negative, so such a text is longer than 16 characters.
void AppendDateText(std::string& out, std::int64_t time);

/// The longest text that `WriteDateText` writes, and the room it needs at `out`.
inline constexpr std::size_t kDateTextRoom = 32;

/// Writes the text of `AppendDateText` at `out`, which has room for `kDateTextRoom` bytes (bytes
/// past the text may be overwritten); returns the end of the text. Each thread keeps the
/// "YYYY-MM-DD " of the last local day it wrote, keyed by that day, so a changed offset never
/// shows a stale day.
char* WriteDateText(char* out, std::int64_t time);

}  // namespace qlx::listing

#endif  // QLX_LISTING_LOCAL_TIME_H_

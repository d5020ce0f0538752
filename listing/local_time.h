// Local time of listed entries: the one offset fixed at start-up, and the date conversion.
#ifndef QLX_LISTING_LOCAL_TIME_H_
#define QLX_LISTING_LOCAL_TIME_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qlx::listing {

/// Days since 1899-12-30 00:00:00; the fraction is the time of day.
using TDateTime = double;

/// Where the zone data is looked for. The defaults are the system's; tests point them at a
/// temporary folder.
struct ZoneSources {
  std::string timezone_file = "/etc/timezone";
  std::string localtime_file = "/etc/localtime";
  std::string fallback_localtime_file = "/usr/lib/zoneinfo/localtime";
  /// The zone folder; empty means the value of TZDIR, or "/usr/share/zoneinfo" when that is
  /// unset or empty.
  std::string zone_folder;
};

/// The UTC offset in seconds in effect at `instant` (seconds since 1970 UTC) in the zone that
/// `sources` name, read from TZif data (versions 1 to 4). 0 when the file cannot be opened or is
/// shorter than its 44-byte header. TZ is never consulted.
std::int32_t ReadLocalOffset(const ZoneSources& sources, std::int64_t instant);

/// The offset in effect at `instant` in the TZif bytes `data`: that of the latest transition at or
/// before it; before the first transition, or without any, that of the first type that is not
/// daylight time (the first type when all are). After the last transition a version 2+ footer
/// rule, when it can be read, decides. 0 for data that is too short or whose counts overrun it;
/// other damage gives a best-effort answer, never a read outside `data`.
std::int32_t ZoneOffsetAt(std::string_view data, std::int64_t instant);

/// Fixes the process's local offset from the system's zone data at the current instant. Called
/// once during start-up, before any window exists.
void InitLocalOffset();

/// Seconds to add to UTC to get local wall-clock time, as fixed at start-up (0 until then).
std::int32_t LocalOffset();

/// Replaces the offset; for start-up and for tests.
void SetLocalOffset(std::int32_t offset);

/// A local calendar date and time of day, proleptic Gregorian.
struct LocalDateTime {
  std::int64_t year = 1970;
  int month = 1;   ///< 1 to 12
  int day = 1;     ///< 1 to 31
  int hour = 0;    ///< 0 to 23
  int minute = 0;  ///< 0 to 59
  int second = 0;  ///< 0 to 59
};

/// `time` + `offset`, split into date and time of day by floor division. Never fails.
LocalDateTime DecodeEntryTime(std::int64_t time, std::int32_t offset);

/// The local `TDateTime` of `time` (seconds since 1970 UTC) with `LocalOffset()`. Never fails.
TDateTime EntryTimeToDateTime(std::int64_t time);

/// Appends the date text "YYYY-MM-DD HH:NN" of `time` with `LocalOffset()`; seconds are cut off.
/// Years outside 0 to 9999 keep all their digits (at least four) and a leading "-" when
/// negative, so such a text is longer than 16 characters.
void AppendDateText(std::string& out, std::int64_t time);

/// The longest text that `WriteDateText` writes, and the room it needs at `out`.
inline constexpr std::size_t kDateTextRoom = 32;

/// Writes the text of `AppendDateText` at `out`, which has room for `kDateTextRoom` bytes (bytes
/// past the text may be overwritten); returns the end of the text.
char* WriteDateText(char* out, std::int64_t time);

}  // namespace qlx::listing

#endif  // QLX_LISTING_LOCAL_TIME_H_

// Where the local zone's data is found, and the offset it gives at one instant.
#ifndef QLX_LISTING_ZONE_LOOKUP_H_
#define QLX_LISTING_ZONE_LOOKUP_H_

#include <cstdint>
#include <string>

namespace qlx::listing {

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
/// shorter than its 44-byte header. TZ is never consulted; errno is left as it was.
std::int32_t ReadLocalOffset(const ZoneSources& sources, std::int64_t instant);

}  // namespace qlx::listing

#endif  // QLX_LISTING_ZONE_LOOKUP_H_
